#!/usr/bin/env python3
"""Runs the DOS run-time's test program under DOSBox and checks its output.

    run_runtime_test.py PROGRAM

The program (kevra2-dos-runtime-test.exe) is run once, in an empty working
directory, with the arguments "alpha  beta"; its standard output must be the
expected lines with DOS line ends, and its return code 3 (a value that is
neither success nor one of the usual failures, so that it shows the status
really travels). The files it made are checked from the host side too.
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "e2e"))

from runners.common import Job, working_dir  # noqa: E402
from runners.dosbox import run_jobs  # noqa: E402

CHECKS = """\
command line
static data and bss
switch table
function pointers
memmove overlapping
memset and string search
create new file
write 8 bytes
write of nothing
close
create-new of an existing file: EEXIST
create in a missing directory: ENOENT
open for reading
bytes read back unchanged
a read at the end gives 0 bytes
reopen with truncation
truncated to 2 bytes
open of a missing file: ENOENT
device or file
a device name opens the device
unlink
one canonical name for two spellings
another name's canonical name differs
file times in DOS form
file time set on an open file
write 70000 bytes
read 70000 bytes back
mkdir
mkdir of an existing directory: EACCES
mkdir in a missing directory: ENOENT
file in the new directory, '/' separator
rmdir: only an empty directory
list the current directory
nested listings, directories told apart
an empty directory lists nothing
a missing directory: ENOENT
heap returns to one block
a request over 64 KiB fails
a request larger than the heap fails
""".splitlines()

EXPECTED = b"".join(line.encode() + b"\r\n" for line in
                    ["run-time test", "second line"] + ["ok " + c for c in CHECKS] + ["all passed"])


def main() -> int:
    program = Path(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kevra2-dosrt-") as temp:
        root = Path(temp)
        job = Job("T1", ["alpha", "", "beta"])
        [outcome] = run_jobs(program, root, [job])
        problems = []
        if outcome.stdout != EXPECTED:
            got = outcome.stdout.decode("latin-1").splitlines()
            want = EXPECTED.decode().splitlines()
            problems += [f"line {i + 1}: expected {w!r}, got {g!r}"
                         for i, (w, g) in enumerate(zip(want, got)) if w != g]
            if len(got) != len(want):
                problems.append(f"expected {len(want)} lines, got {len(got)}")
            if not problems:
                problems.append(f"stdout differs in its bytes: {outcome.stdout!r}")
        if outcome.status != 3:
            problems.append(f"status: expected 3, got {outcome.status}")
        made = working_dir(root, job)
        if (made / "NEW.BIN").read_bytes() != b"xy":
            problems.append("NEW.BIN does not hold the truncated contents")
        if (made / "BIG.BIN").stat().st_size != 70000:
            problems.append("BIG.BIN is not 70000 bytes long")
        if not (made / "SUB" / "IN.TXT").is_file():
            problems.append("SUB/IN.TXT was not made")
    for problem in problems:
        print(problem)
    print("passed" if not problems else "failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
