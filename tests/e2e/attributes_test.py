#!/usr/bin/env python3
"""Permission bits and modification times on the host, against GNU tar.

    attributes_test.py --program PATH

- For GNU tar (gnu and pax formats), bsdtar and Python tarfile archives of
  files with assorted modes and times (whole seconds and fractions), every
  regular file's permission bits and modification time are those GNU tar
  gives an ordinary user (run as `nobody` with umask 022); set-ID and sticky
  bits never come out, also when kevra2 runs as root.
- An archive of read-only files extracted twice into the same directory, by
  an ordinary user, gives the same tree the second time, silently.
- A release tarball in the style of an autotools project configures and
  builds after extraction, its files stored in the order of their times and
  in the opposite order.
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
UMASK = 0o022

# name: (mode, mtime in nanoseconds)
FILES = {
    "plain.txt": (0o644, 1000000000_000000000),
    "script.sh": (0o755, 1100000000_250000000),
    "private": (0o600, 1200000000_000000000),
    "readonly.txt": (0o444, 1300000000_999999999),
    "owner-only-exec": (0o700, 1400000000_000000000),
    "setuid": (0o4755, 1500000000_000000000),
    "setgid": (0o2750, 1600000000_000000000),
    "sticky": (0o1644, 1700000000_000000000),
    "group-write": (0o664, 946684800_000000000),
    "dir/inner.txt": (0o640, 1234567890_000000000),
}

failures = []


def fail(what: str) -> None:
    failures.append(what)
    print("FAIL " + what)


def run(argv, cwd, as_nobody=False, check=True):
    done = subprocess.run((NOBODY if as_nobody else []) + argv, cwd=cwd, capture_output=True,
                          preexec_fn=lambda: os.umask(UMASK))
    if check and done.returncode != 0:
        raise RuntimeError(f"{argv} failed: {done.stdout!r} {done.stderr!r}")
    return done


def fresh_dir(path: Path) -> Path:
    path.mkdir()
    os.chown(path, 65534, 65534)
    return path


def make_source(root: Path) -> Path:
    source = root / "source"
    source.mkdir()
    for name, (mode, mtime) in FILES.items():
        path = source / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(name.encode() + b"\n")
        os.chmod(path, mode)
        os.utime(path, ns=(mtime, mtime))
    return source


def archives(root: Path, source: Path):
    names = sorted(FILES)
    made = {}
    for label, argv in [("gnutar-gnu", ["tar", "--format=gnu"]), ("gnutar-pax", ["tar", "--format=pax"]),
                        ("bsdtar", ["bsdtar"])]:
        out = root / f"{label}.tar"
        run(argv + ["-cf", str(out)] + names, source)
        made[label] = out
    out = root / "tarfile.tar"
    with tarfile.open(out, "w", format=tarfile.PAX_FORMAT) as archive:
        for name in names:
            archive.add(source / name, arcname=name, recursive=False)
    made["tarfile"] = out
    return made


def attributes(directory: Path):
    result = {}
    for name in FILES:
        info = os.stat(directory / name)
        result[name] = (stat.S_IMODE(info.st_mode), info.st_mtime_ns)
    return result


def check_against_gnu_tar(root: Path, program: Path) -> None:
    source = make_source(root)
    for label, archive in archives(root, source).items():
        os.chmod(archive, 0o644)
        oracle = fresh_dir(root / f"{label}-gnutar")
        run(["tar", "-xf", str(archive)], oracle, as_nobody=True)
        want = attributes(oracle)
        for who, as_nobody in (("user", True), ("root", False)):
            out = fresh_dir(root / f"{label}-kevra2-{who}")
            done = run([str(program), str(archive)], out, as_nobody=as_nobody, check=False)
            if done.returncode != 0 or done.stdout:
                fail(f"{label} as {who}: status {done.returncode}, {done.stdout!r}")
                continue
            got = attributes(out)
            for name in FILES:
                want_mode, want_time = want[name]
                got_mode, got_time = got[name]
                if got_mode & 0o7000:
                    fail(f"{label} as {who}: {name} has set-ID or sticky bits: {got_mode:o}")
                if got_mode != want_mode & 0o777:
                    fail(f"{label} as {who}: {name} mode {got_mode:o}, GNU tar {want_mode:o}")
                if got_time != want_time:
                    fail(f"{label} as {who}: {name} time {got_time}, GNU tar {want_time}")
        # 4755 comes out 0755 less the umask.
        setuid_mode = attributes(root / f"{label}-kevra2-root")["setuid"][0]
        if setuid_mode != 0o755 & ~UMASK:
            fail(f"{label}: mode 4755 came out {setuid_mode:o} as root")


def check_read_only_twice(root: Path, program: Path) -> None:
    source = root / "ro-source"
    source.mkdir()
    for name in ("a.txt", "sub/b.txt"):
        (source / name).parent.mkdir(exist_ok=True)
        (source / name).write_text(name)
        os.chmod(source / name, 0o444)
    archive = root / "ro.tar"
    run(["tar", "-cf", str(archive), "a.txt", "sub"], source)
    os.chmod(archive, 0o644)
    out = fresh_dir(root / "ro-twice")
    first = run([str(program), str(archive)], out, as_nobody=True, check=False)
    snapshot = {p: ((out / p).read_text(), stat.S_IMODE(os.stat(out / p).st_mode)) for p in ("a.txt", "sub/b.txt")}
    second = run([str(program), str(archive)], out, as_nobody=True, check=False)
    again = {p: ((out / p).read_text(), stat.S_IMODE(os.stat(out / p).st_mode)) for p in ("a.txt", "sub/b.txt")}
    if (first.returncode, first.stdout, second.returncode, second.stdout) != (0, b"", 0, b""):
        fail(f"read-only files twice: {first.returncode} {first.stdout!r}, then {second.returncode} {second.stdout!r}")
    if snapshot != again or snapshot["a.txt"] != ("a.txt", 0o444):
        fail(f"read-only files twice: {snapshot} then {again}")


# An autotools-style project: make regenerates aclocal.m4 and configure when
# they look older than what they come from, which fails here as it does
# without the autotools installed; configure and a helper must be executable.
PROJECT = {
    "proj/configure.ac": (0o644, "AC_INIT([proj], [1.0])\n"),
    "proj/aclocal.m4": (0o644, "dnl generated from configure.ac\n"),
    "proj/Makefile.in": (0o644,
                         "all: hello\n"
                         "hello: hello.c.in build-aux/make-hello\n"
                         "\tbuild-aux/make-hello > hello\n"
                         "aclocal.m4: configure.ac\n"
                         "\t@echo \"WARNING: 'aclocal-1.14' is missing on your system\"; exit 1\n"
                         "configure: configure.ac aclocal.m4\n"
                         "\t@echo \"WARNING: 'autoconf' is missing on your system\"; exit 1\n"
                         "Makefile: Makefile.in configure\n"
                         "\t./configure\n"),
    "proj/configure": (0o755, "#!/bin/sh\ncp Makefile.in Makefile\n"),
    "proj/hello.c.in": (0o644, "hello\n"),
    "proj/build-aux/make-hello": (0o755, "#!/bin/sh\necho built\n"),
}
# Oldest first: the order of their times.
PROJECT_TIMES = ["proj/configure.ac", "proj/aclocal.m4", "proj/configure", "proj/Makefile.in", "proj/hello.c.in",
                 "proj/build-aux/make-hello"]


def check_release_tarball(root: Path, program: Path) -> None:
    source = root / "release"
    for i, name in enumerate(PROJECT_TIMES):
        mode, text = PROJECT[name]
        path = source / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        os.chmod(path, mode)
        os.utime(path, (1500000000 + 100 * i, 1500000000 + 100 * i))
    for order, names in (("by-time", PROJECT_TIMES), ("reversed", list(reversed(PROJECT_TIMES)))):
        archive = root / f"release-{order}.tar.gz"
        run(["tar", "--no-recursion", "-czf", str(archive)] + names, source)
        out = root / f"built-{order}"
        out.mkdir()
        done = run([str(program), str(archive)], out, check=False)
        if done.returncode != 0 or done.stdout:
            fail(f"release tarball {order}: status {done.returncode}, {done.stdout!r}")
            continue
        built = subprocess.run("./configure && make", shell=True, cwd=out / "proj", capture_output=True)
        if built.returncode != 0 or (out / "proj" / "hello").read_text() != "built\n":
            fail(f"release tarball {order}: configure && make failed: {built.stdout!r} {built.stderr!r}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    program_built = parser.parse_args().program.resolve()
    with tempfile.TemporaryDirectory(prefix="kevra2-attributes-") as temp:
        root = Path(temp)
        os.chmod(root, 0o755)
        # A copy that an ordinary user can run, wherever the build tree is.
        program = root / "kevra2"
        shutil.copy(program_built, program)
        os.chmod(program, 0o755)
        check_against_gnu_tar(root, program)
        check_read_only_twice(root, program)
        check_release_tarball(root, program)
    print(f"{len(failures)} failed" if failures else "modes and times as GNU tar gives them; all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
