#!/usr/bin/env python3
"""Checks the release packages that `make dist` wrote.

    dist_test.py --dist DIR --version X.Y.Z [--build DIR]

- making the packages again (scripts/make_dist.py, from the same build
  trees) gives the same bytes, and DIR holds exactly the four packages;
- each package holds exactly its files, with fixed times and owners, text
  files for DOS and Windows in ASCII with CR LF line ends;
- each package, unpacked alone in a fresh directory, runs its program from
  there on archives made by GNU tar and gzip: the Linux program natively,
  the Windows one under wine, the DOS one in DOSBox; the files come out
  byte for byte, and the banner names the version;
- the Linux program, in the tarball and in the .deb, is a static
  executable: it runs with an empty environment, and passes the host's
  whole end-to-end table, its streams, attributes, holes and links checks;
- the Windows program imports nothing that the oldest Windows its README
  names lacks; the DOS README states the memory the MZ header asks for;
- the .deb depends on nothing, passes lintian without an error, and
  installs, runs from the PATH and is removed cleanly (as root, when no
  kevra2 package is installed already; otherwise its files are unpacked
  with dpkg-deb and run from there).
Prints every problem; exits 1 when there is one.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "scripts"))

from fixtures import DIR, noise, text, write_tree  # noqa: E402
from run_e2e import banner_problems, fold, snapshot, tree_problems  # noqa: E402
from runners.common import Job, working_dir  # noqa: E402
from targets import PROFILES  # noqa: E402
from make_dist import dos_memory, kib, release_time  # noqa: E402

# What every program extracts: names that stay as they are in 8.3 form,
# text, and binary data with CR, LF and ^Z bytes, past 64 KiB.
TREE = {
    "top.txt": text(3000, 21),
    "docs/readme.txt": b"line one\nline two\r\n",
    "data/blob.bin": noise(70000, 22) + b"\r\n\x1a\n\r",
    "data/empty.dat": b"",
}


def make_archives(work: Path):
    """T.TAR by GNU tar and T.TGZ, the same gzip-compressed by gzip."""
    src = work / "src"
    src.mkdir(parents=True)
    write_tree(src, TREE)
    plain = work / "T.TAR"
    subprocess.run(["tar", "--format=gnu", "-cf", str(plain), "top.txt", "docs", "data"], cwd=src, check=True)
    with open(work / "T.TGZ", "wb") as out:
        subprocess.run(["gzip", "-9", "-c", str(plain)], stdout=out, check=True)
    return {name: (work / name).read_bytes() for name in ("T.TAR", "T.TGZ")}


class Check:
    def __init__(self, version: str):
        self.problems = []
        # How the banner's second line begins.
        self.attribution = f"kevra2 {version} - ".encode()

    def fail(self, what: str) -> None:
        self.problems.append(what)
        print("FAIL " + what, flush=True)

    def equal(self, what: str, got, want) -> None:
        if got != want:
            self.fail(f"{what}: got {got!r}, expected {want!r}")


def text_file_problems(name: str, data: bytes):
    problems = []
    if any(b >= 0x80 for b in data):
        problems.append(f"{name} is not ASCII")
    if data.count(b"\n") != data.count(b"\r\n") or data.count(b"\r") != data.count(b"\r\n"):
        problems.append(f"{name} has line ends other than CR LF")
    if not data.endswith(b"\r\n"):
        problems.append(f"{name} does not end with CR LF")
    return problems


def expected_files(tree, with_dirs=True):
    result = dict(tree)
    if with_dirs:
        for path in tree:
            parts = path.split("/")
            for i in range(1, len(parts)):
                result["/".join(parts[:i])] = DIR
    return result


def static_executable_problems(name: str, data: bytes):
    """Why an x86-64 ELF program is not a static executable: one that has a
    program interpreter (PT_INTERP) or a dynamic section (PT_DYNAMIC) needs
    the system's loader and libraries to start."""
    if data[:4] != b"\x7fELF" or data[4:6] != b"\x02\x01":
        return [f"{name} is not a 64-bit little-endian ELF file"]
    elf_type, = struct.unpack_from("<H", data, 16)
    header_offset, = struct.unpack_from("<Q", data, 32)
    header_size, header_count = struct.unpack_from("<HH", data, 54)
    kinds = {struct.unpack_from("<I", data, header_offset + i * header_size)[0] for i in range(header_count)}
    problems = []
    if elf_type != 2:
        problems.append(f"{name} is ELF type {elf_type}, not a plain executable (2)")
    if 3 in kinds:
        problems.append(f"{name} names a program interpreter (PT_INTERP): it is linked dynamically")
    if 2 in kinds:
        problems.append(f"{name} has a dynamic section (PT_DYNAMIC)")
    return problems


def check_static_program(check: Check, label: str, program: Path, root: Path, archives) -> None:
    """The Linux program is static, and runs with nothing from the
    environment: no PATH, no library path, no locale; on a .tar.gz, and on
    a .tar.xz of several blocks, which its own liblzma decodes on threads."""
    for problem in static_executable_problems(label, program.read_bytes()):
        check.fail(problem)
    root.mkdir(parents=True)
    (root / "T.TGZ").write_bytes(archives["T.TGZ"])
    (root / "T.TXZ").write_bytes(subprocess.run(["xz", "-T2", "--block-size=16384", "-c"], input=archives["T.TAR"],
                                                stdout=subprocess.PIPE, check=True).stdout)
    for name in ("T.TGZ", "T.TXZ"):
        out = root / ("out-" + name)
        out.mkdir()
        done = subprocess.run([str(program), "../" + name], cwd=out, env={}, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        what = f"{label} on {name} with an empty environment"
        check.equal(f"{what}: output", done.stdout + done.stderr, b"")
        check.equal(f"{what}: status", done.returncode, 0)
        for problem in tree_problems(expected_files(TREE), snapshot(out, False)):
            check.fail(f"{what}: {problem}")


# The host's whole-program suites, run on the release program as well: it is
# built with another C library than the host build the suites run on.
HOST_SUITES = [["run_e2e.py", "--target", "host"], ["streams_test.py"], ["attributes_test.py"],
               ["holes_test.py"], ["links_test.py"]]


def check_host_suites(check: Check, label: str, program: Path) -> None:
    for suite in HOST_SUITES:
        done = subprocess.run([sys.executable, str(ROOT / "tests" / "e2e" / suite[0])] + suite[1:]
                              + ["--program", str(program)], capture_output=True, text=True, timeout=1800)
        if done.returncode != 0:
            check.fail(f"{label}: {suite[0]} failed:\n{done.stdout}{done.stderr}")


def check_runs(check: Check, label: str, profile, runner, program: Path, root: Path, archives) -> None:
    """Runs the program on each archive and without one, under root."""
    (root / "A").mkdir(parents=True, exist_ok=True)
    jobs = []
    for name, data in archives.items():
        (root / "A" / name).write_bytes(data)
        jobs.append(Job("J" + name[-3:], [f"../../A/{name}"]))
    jobs.append(Job("JBANNER", []))
    for job in jobs:
        working_dir(root, job).mkdir(parents=True)
    outcomes = runner.run_jobs(program, root, jobs)
    want = expected_files(TREE)
    for job, outcome in zip(jobs, outcomes):
        what = f"{label} {' '.join(job.args) or '(no argument)'}"
        if not job.args:
            for problem in banner_problems(outcome.stdout, profile):
                check.fail(f"{what}: {problem}")
            line2 = outcome.stdout.split(profile.eol)[1:2]
            check.equal(f"{what}: banner line 2 begins", [line[:len(check.attribution)] for line in line2],
                        [check.attribution])
            check.equal(f"{what}: status", outcome.status, 1)
            continue
        check.equal(f"{what}: output", outcome.stdout, b"")
        check.equal(f"{what}: status", outcome.status, 0)
        got = snapshot(working_dir(root, job), profile.fold_case)
        for problem in tree_problems(fold(want) if profile.fold_case else want, got):
            check.fail(f"{what}: {problem}")


def check_same_bytes(check: Check, dist: Path, build: Path, work: Path, names) -> None:
    again = work / "again"
    subprocess.run([sys.executable, str(ROOT / "scripts" / "make_dist.py"), "--build", str(build),
                    "--out", str(again)], check=True, stdout=subprocess.DEVNULL)
    check.equal("packages in dist/", sorted(p.name for p in dist.iterdir()), sorted(names))
    check.equal("packages made again", sorted(p.name for p in again.iterdir()), sorted(names))
    for name in names:
        if (dist / name).is_file() and (again / name).is_file():
            if (dist / name).read_bytes() != (again / name).read_bytes():
                check.fail(f"{name}: made again, the bytes differ")


def check_linux(check: Check, package: Path, top: str, work: Path, archives, release_time: int) -> None:
    with tarfile.open(package) as archive:
        members = archive.getmembers()
    names = [m.name for m in members]
    check.equal("tarball entries", names, [top, f"{top}/LICENSE", f"{top}/README", f"{top}/kevra2", f"{top}/kevra2.1"])
    for m in members:
        check.equal(f"tarball {m.name}: owner, time", (m.uid, m.gid, m.uname, m.gname, m.mtime),
                    (0, 0, "", "", release_time))
        check.equal(f"tarball {m.name}: mode", m.mode, 0o755 if m.isdir() or m.name.endswith("/kevra2") else 0o644)
    unpacked = work / "linux"
    unpacked.mkdir()
    subprocess.run(["tar", "-xzf", str(package)], cwd=unpacked, check=True)
    page = unpacked / top / "kevra2.1"
    lint = subprocess.run(["mandoc", "-Tlint", str(page)], capture_output=True, text=True)
    if lint.returncode or lint.stdout or lint.stderr:
        check.fail(f"tarball kevra2.1: mandoc -Tlint: {lint.stdout}{lint.stderr}")
    program = unpacked / top / "kevra2"
    check_runs(check, "tarball kevra2", PROFILES["host"], NativeRunner, program, work / "linux-run", archives)
    check_static_program(check, "tarball kevra2", program, work / "linux-bare", archives)
    check_host_suites(check, "tarball kevra2", program)


def check_zip(check: Check, package: Path, names, release_time: int):
    stamp = time.gmtime(release_time)[:6]
    with zipfile.ZipFile(package) as archive:
        infos = archive.infolist()
        check.equal(f"{package.name} entries", [i.filename for i in infos], sorted(names))
        for info in infos:
            check.equal(f"{package.name} {info.filename}: time, system, attributes, extra",
                        (info.date_time, info.create_system, info.external_attr, info.extra),
                        (stamp, 0, 0x20, b""))
        contents = {i.filename: archive.read(i) for i in infos}
    for name, data in contents.items():
        if name.endswith(".TXT"):
            for problem in text_file_problems(f"{package.name} {name}", data):
                check.fail(problem)
    return contents


def unzip(package: Path, into: Path) -> None:
    into.mkdir(parents=True)
    subprocess.run(["unzip", "-q", str(package)], cwd=into, check=True)


# Every function kevra2.exe may import: those of the oldest Windows its
# README names, Windows Vista, which brought GetFinalPathNameByHandleW,
# GetFileInformationByHandleEx (a reparse point's tag), and the slim
# reader/writer locks and condition variables of the extractor's
# thread (InitializeSRWLock, AcquireSRWLockExclusive, ReleaseSRWLockExclusive,
# InitializeConditionVariable, SleepConditionVariableSRW,
# WakeAllConditionVariable). The other KERNEL32 functions are in Windows
# 2000 already (CreateHardLinkW) or in NT 3.51 (CreateThread,
# WaitForSingleObject, FindFirstFileW, WideCharToMultiByte,
# GetCurrentProcess and GetProcessAffinityMask among them); msvcrt's are in
# the msvcrt.dll of NT 4.0 (Visual C++ 4.2), except _futime64, which came
# with that of Windows 2000.
# liblzma's threads add the Vista condition variables on critical sections
# (SleepConditionVariableCS, WakeConditionVariable), GetSystemInfo and
# GetTickCount (Windows 2000) and _beginthreadex; libbz2 brings msvcrt's
# stdio functions for its own file calls, which the program never makes.
# A new import is looked up and added here, and the README changed if
# Windows Vista lacks it.
OLDEST_WINDOWS = "Windows Vista"
OLDEST_WINDOWS_IMPORTS = {
    "KERNEL32.dll": {
        "AcquireSRWLockExclusive", "CloseHandle", "CreateFileW", "CreateHardLinkW", "CreateThread",
        "DeleteCriticalSection", "DeviceIoControl", "EnterCriticalSection", "FindClose", "FindFirstFileW",
        "FindNextFileW", "FreeLibrary", "GetCurrentDirectoryW", "GetCurrentProcess", "GetFileAttributesW",
        "GetFileInformationByHandle", "GetFileInformationByHandleEx", "GetFinalPathNameByHandleW", "GetLastError",
        "GetModuleHandleA", "GetProcAddress", "GetProcessAffinityMask", "GetStartupInfoA", "GetSystemInfo",
        "GetTickCount", "InitializeConditionVariable",
        "InitializeCriticalSection", "InitializeSRWLock", "LeaveCriticalSection", "LoadLibraryA",
        "MultiByteToWideChar", "ReleaseSRWLockExclusive", "SetEndOfFile", "SetUnhandledExceptionFilter", "Sleep",
        "SleepConditionVariableCS", "SleepConditionVariableSRW", "TlsGetValue", "VirtualProtect", "VirtualQuery",
        "WaitForSingleObject", "WakeAllConditionVariable", "WakeConditionVariable", "WideCharToMultiByte"},
    "msvcrt.dll": {
        "__getmainargs", "__initenv", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
        "__setusermatherr", "_amsg_exit", "_beginthreadex", "_cexit", "_close", "_errno", "_fdopen", "_fileno",
        "_fstat", "_futime64", "_get_osfhandle", "_initterm", "_iob", "_lseeki64", "_onexit", "_open", "_read",
        "_setmode", "_wchmod", "_wcsnicmp", "_wmkdir", "_wopen", "_write", "_wrmdir", "_wunlink", "abort", "calloc",
        "exit", "fclose", "ferror", "fflush", "fgetc", "fopen", "fprintf", "fputc", "fputs", "fread", "free",
        "fwrite", "malloc", "memcmp", "memcpy", "memmove", "memset", "puts", "signal", "strcpy", "strlen", "strncmp",
        "ungetc", "vfprintf", "wcslen", "wcsncmp"},
}


def pe_imports(objdump_output: str):
    """{DLL: {function}} from the import tables that objdump -p prints."""
    imports = {}
    functions = None
    for line in objdump_output.splitlines():
        if line.strip().startswith("DLL Name:"):
            functions = imports.setdefault(line.split(":", 1)[1].strip(), set())
        elif functions is not None:
            found = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
            if found:
                functions.add(found.group(1))
            elif not line.strip() and functions:
                functions = None
    return imports


def check_win32(check: Check, package: Path, work: Path, archives, release_time: int, build: Path,
                version: str) -> None:
    contents = check_zip(check, package, ["LICENSE.TXT", "README.TXT", "kevra2.exe"], release_time)
    if b"UTF-8" not in contents.get("README.TXT", b""):
        check.fail("win32 README.TXT says nothing of UTF-8 names")
    if f"runs on {OLDEST_WINDOWS} and every later Windows".encode() not in b" ".join(
            contents.get("README.TXT", b"").split()):
        check.fail(f"win32 README.TXT does not name {OLDEST_WINDOWS} as the oldest Windows")
    root = work / "win32"
    unzip(package, root)
    imports = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(root / "kevra2.exe")], capture_output=True)
    dlls = sorted(line.split(b":", 1)[1].strip().decode() for line in imports.stdout.splitlines()
                  if line.strip().startswith(b"DLL Name:"))
    check.equal("win32 kevra2.exe imports", dlls, ["KERNEL32.dll", "msvcrt.dll"])
    for dll, functions in sorted(pe_imports(imports.stdout.decode()).items()):
        newer = sorted(functions - OLDEST_WINDOWS_IMPORTS.get(dll, set()))
        if newer:
            check.fail(f"win32 kevra2.exe imports from {dll} what README.TXT does not account for "
                       f"(is it in {OLDEST_WINDOWS}?): {newer}")
    # Resource types 24 (the manifest) and 16 (the version information),
    # and what they must say.
    types = re.findall(r"^[0-9a-f]+ {3}Entry: ID: 0x0*([0-9a-f]+),", imports.stdout.decode(), re.MULTILINE)
    check.equal("win32 kevra2.exe resource types", sorted(types), ["10", "18"])
    exe = contents.get("kevra2.exe", b"")
    for wanted in (b"<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
                   b'<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
                   b'<requestedExecutionLevel level="asInvoker"'):
        if wanted not in exe:
            check.fail(f"win32 kevra2.exe holds no {wanted!r}")
    # A version string: key and value in UTF-16, the value aligned to 4 bytes.
    for key, value in (("ProductName", "kevra2"), ("ProductVersion", version), ("FileVersion", version)):
        pattern = (re.escape(f"{key}\0".encode("utf-16-le")) + b"(?:\0\0)?"
                   + re.escape(f"{value}\0".encode("utf-16-le")))
        if not re.search(pattern, exe):
            check.fail(f"win32 kevra2.exe has no version string {key} = {value!r}")
    # The suite's own wine prefix, made once by whichever run needs it first.
    os.environ.setdefault("KEVRA2_WINEPREFIX", str(build / "win32" / "wineprefix"))
    from runners import wine
    check_runs(check, "win32 kevra2.exe", PROFILES["win32"], wine, root / "kevra2.exe", root, archives)


def check_dos(check: Check, package: Path, work: Path, archives, release_time: int) -> None:
    contents = check_zip(check, package, ["KEVRA2.EXE", "LICENSE.TXT", "README.TXT"], release_time)
    exe = contents.get("KEVRA2.EXE", b"")
    # One figure for the memory: what the MZ header asks DOS for at least.
    _, least, _ = dos_memory(exe)
    readme = b" ".join(contents.get("README.TXT", b"").split())
    check.equal("dos README.TXT: the memory it says KEVRA2.EXE needs",
                re.findall(rb"(\d+) KiB of free conventional memory", readme), [str(kib(least)).encode()])
    # The program runs from the directory the package was unpacked into:
    # DOSBox mounts it as C:.
    root = work / "dos"
    unzip(package, root)
    from runners import dosbox
    check_runs(check, "dos KEVRA2.EXE", PROFILES["dos"], dosbox, root / "KEVRA2.EXE", root, archives)


DEB_FILES = ["./usr/", "./usr/bin/", "./usr/bin/kevra2", "./usr/share/", "./usr/share/doc/",
             "./usr/share/doc/kevra2/", "./usr/share/doc/kevra2/changelog.gz",
             "./usr/share/doc/kevra2/copyright", "./usr/share/lintian/", "./usr/share/lintian/overrides/",
             "./usr/share/lintian/overrides/kevra2", "./usr/share/man/", "./usr/share/man/man1/",
             "./usr/share/man/man1/kevra2.1.gz"]


def installed(package: str) -> bool:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "installed" in status.stdout and "not-installed" not in status.stdout


def check_deb(check: Check, package: Path, work: Path, archives, version: str) -> None:
    fields = subprocess.run(["dpkg-deb", "-f", str(package)], capture_output=True, text=True,
                            check=True).stdout
    for field in ("Package: kevra2", f"Version: {version}", "Section: utils", "Priority: optional"):
        if field not in fields.splitlines():
            check.fail(f"deb control has no {field!r}: {fields}")
    # The program is static: no library package, nothing else either.
    for line in fields.splitlines():
        if re.match(r"(Pre-)?Depends:", line):
            check.fail(f"deb control: {line}; the static program depends on nothing")
    listing = subprocess.run(["dpkg-deb", "--contents", str(package)], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    check.equal("deb files", [line.split()[-1] for line in listing], DEB_FILES)
    check.equal("deb owners", sorted({line.split()[1] for line in listing}), ["root/root"])
    lint = subprocess.run(["lintian", "--fail-on", "error", str(package)], capture_output=True, text=True)
    if lint.returncode != 0 or any(line.startswith("E:") for line in lint.stdout.splitlines()):
        check.fail(f"lintian (status {lint.returncode}):\n{lint.stdout}{lint.stderr}")

    unpacked = work / "deb"
    subprocess.run(["dpkg-deb", "-x", str(package), str(unpacked)], check=True)
    program = unpacked / "usr" / "bin" / "kevra2"
    for problem in static_executable_problems("deb kevra2", program.read_bytes()):
        check.fail(problem)
    if os.geteuid() == 0 and not installed("kevra2"):
        check_deb_installed(check, package, work, archives)
    else:
        print("note: the .deb is not installed here (not root, or a kevra2 package is installed); "
              "its files are unpacked with dpkg-deb instead")
        check_runs(check, "deb kevra2", PROFILES["host"], NativeRunner, program, work / "deb-run", archives)


def check_deb_installed(check: Check, package: Path, work: Path, archives) -> None:
    quiet = dict(capture_output=True, text=True)
    try:
        done = subprocess.run(["dpkg", "-i", str(package)], **quiet)
        if done.returncode != 0:
            check.fail(f"dpkg -i: {done.stdout}{done.stderr}")
            return
        listed = subprocess.run(["dpkg", "-L", "kevra2"], **quiet).stdout.split()
        for path in ("/usr/bin/kevra2", "/usr/share/man/man1/kevra2.1.gz", "/usr/share/doc/kevra2/copyright"):
            if path not in listed:
                check.fail(f"installed package has no {path}")
        check.equal("kevra2 on the PATH", shutil.which("kevra2", path="/usr/local/bin:/usr/bin:/bin"),
                    "/usr/bin/kevra2")
        page = subprocess.run(["man", "-w", "kevra2"], **quiet).stdout.strip()
        check.equal("man -w kevra2", page, "/usr/share/man/man1/kevra2.1.gz")
        check_runs(check, "installed kevra2", PROFILES["host"], PathRunner, Path("kevra2"),
                   work / "deb-run", archives)
    finally:
        done = subprocess.run(["dpkg", "--purge", "kevra2"], **quiet)
        if done.returncode != 0:
            check.fail(f"dpkg --purge: {done.stdout}{done.stderr}")
        if installed("kevra2"):
            check.fail("kevra2 is still installed after dpkg --purge")
        for path in ("/usr/bin/kevra2", "/usr/share/man/man1/kevra2.1.gz", "/usr/share/doc/kevra2"):
            if os.path.lexists(path):
                check.fail(f"{path} is left after dpkg --purge")


class NativeRunner:
    """The e2e host runner: the program by its path."""
    @staticmethod
    def run_jobs(program, root, jobs):
        from runners import host
        return host.run_jobs(program, root, jobs)


class PathRunner:
    """Runs the program by its bare name, as found on the PATH."""
    @staticmethod
    def run_jobs(program, root, jobs):
        from runners.common import Outcome
        outcomes = []
        for job in jobs:
            done = subprocess.run([str(program)] + job.args, cwd=working_dir(root, job), capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=60)
            outcomes.append(Outcome(done.stdout + done.stderr, done.returncode & 0xFF))
        return outcomes


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    options = parser.parse_args()
    version, dist, build = options.version, options.dist.resolve(), options.build.resolve()
    if not dist.is_dir():
        print(f"no packages in {dist}: run make dist first")
        return 2
    stamp = release_time()

    machine = os.uname().machine
    deb_arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
    linux_top = f"kevra2-{version}-linux-{machine}"
    names = {"linux": f"{linux_top}.tar.gz", "win32": f"kevra2-{version}-win32.zip",
             "dos": f"kevra2-{version}-dos.zip", "deb": f"kevra2_{version}_{deb_arch}.deb"}
    check = Check(version)
    with tempfile.TemporaryDirectory(prefix="kevra2-dist-test-") as temp:
        work = Path(temp)
        archives = make_archives(work / "fixtures")
        check_same_bytes(check, dist, build, work, list(names.values()))
        steps = [
            ("linux", lambda p: check_linux(check, p, linux_top, work, archives, stamp)),
            ("win32", lambda p: check_win32(check, p, work, archives, stamp, build, version)),
            ("dos", lambda p: check_dos(check, p, work, archives, stamp)),
            ("deb", lambda p: check_deb(check, p, work, archives, version)),
        ]
        for key, step in steps:
            package = dist / names[key]
            if not package.is_file():
                continue  # reported by the listing check
            started = time.monotonic()
            step(package)
            print(f"{names[key]}: checked in {time.monotonic() - started:.1f} s", flush=True)
    print("dist packages: " + ("ok" if not check.problems else f"{len(check.problems)} problem(s)"))
    return 1 if check.problems else 0


if __name__ == "__main__":
    sys.exit(main())
