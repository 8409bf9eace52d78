"""What differs between the deliverables as seen from outside.

A case states one expectation; each target profile says how that
expectation looks on its platform (line ends, status rendering, names), and
a case adds per-target overrides only for what the profile cannot derive.
"""
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    name: str
    runner: str               # module under runners/ that runs the program
    eol: bytes                # how a line written with puts() ends on standard output
    fold_case: bool           # the file system upper-cases names: compare case-insensitively
    keeps_file_times: bool    # the program's file times reach the host (DOSBox sets none)

    def status(self, value: int) -> int:
        # The entry's -1 reaches the shell as its low 8 bits on DOS and as
        # 0xFFFFFFFF on Windows; the runners report both as 0..255.
        return value & 0xFF


PROFILES = {
    # Linux: plain '\n'; names as stored.
    "host": Profile("host", "host", b"\n", False, True),
    # msvcrt's stdout is in text mode, so puts' '\n' becomes "\r\n".
    "win32": Profile("win32", "wine", b"\r\n", False, True),
    # DOS run-time text mode; DOS names are upper-cased and 8.3.
    # DOSBox does not carry the times a DOS program sets over to the host's
    # files, so they cannot be seen here; the DOS run-time test checks the
    # call and its date arithmetic instead.
    "dos": Profile("dos", "dosbox", b"\r\n", True, False),
}
