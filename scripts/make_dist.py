#!/usr/bin/env python3
"""Writes the release packages from the three built programs.

    make_dist.py [--build DIR] [--out DIR]

Takes the Release programs of the linux, win32 and dos presets (DIR/linux,
DIR/win32, DIR/dos; DIR defaults to the tree's build/) and writes, into a
fresh --out directory (default dist/, replaced whole):

    kevra2-VERSION-linux-x86_64.tar.gz   program, manual page, README, LICENSE
    kevra2-VERSION-win32.zip             kevra2.exe, README.TXT, LICENSE.TXT (CR LF)
    kevra2-VERSION-dos.zip               KEVRA2.EXE, README.TXT, LICENSE.TXT (CR LF)
    kevra2_VERSION_ARCH.deb              by CPack, from the linux build

The Linux program of the tarball and the .deb is the linux preset's, linked
statically, so that it runs whatever C library a system has.

The packages are reproducible: entries sorted, every time stamp the date of
the newest entry in doc/changelog (or SOURCE_DATE_EPOCH when set), owners
0/0, no names or times in the gzip headers, no extra zip attributes. The
same programs give the same bytes on every run.
"""
import argparse
import email.utils
import gzip
import io
import os
import platform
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

ROOT = Path(__file__).resolve().parent.parent


def version_of(build: Path) -> str:
    header = (build / "linux" / "generated" / "version.h").read_text()
    found = re.search(r'#define KEVRA2_VERSION "([^"]+)"', header)
    if not found:
        raise SystemExit(f"no KEVRA2_VERSION in {build}/linux/generated/version.h")
    return found.group(1)


def changelog_entry(changelog: Path):
    """(version, time) of the newest entry of a Debian-format changelog."""
    text = changelog.read_text()
    head = re.match(r"kevra2 \(([^)]+)\)", text)
    trailer = re.search(r"^ -- .+?  (.+)$", text, re.MULTILINE)
    if not head or not trailer:
        raise SystemExit(f"{changelog}: not in Debian's changelog format")
    return head.group(1), int(email.utils.parsedate_to_datetime(trailer.group(1)).timestamp())


def release_time() -> int:
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return changelog_entry(ROOT / "doc" / "changelog")[1]


def crlf(text: str) -> bytes:
    """ASCII text with CR LF line ends, for DOS and Windows."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def fill(template: Path, values) -> str:
    text = template.read_text()
    for key, value in values.items():
        text = text.replace(f"@{key}@", str(value))
    leftover = re.search(r"@[A-Z_]+@", text)
    if leftover:
        raise SystemExit(f"{template}: nothing to fill {leftover.group(0)} with")
    # A title's underline takes the length of the filled-in title.
    lines = text.split("\n")
    for i in range(1, len(lines)):
        if lines[i] and set(lines[i]) == {"="}:
            lines[i] = "=" * len(lines[i - 1])
    return "\n".join(lines)


def stripped(strip_tool: str, program: Path, work: Path, epoch: int) -> bytes:
    """The program without symbols; the PE writer of binutils takes its
    header time from SOURCE_DATE_EPOCH."""
    out = work / ("stripped-" + program.name)
    subprocess.run([strip_tool, "-o", str(out), str(program)], check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return out.read_bytes()


def dos_memory(exe: bytes):
    """(bytes the program takes when DOS has them, bytes it needs at least,
    code bytes) from the MZ header: the program segment prefix, the load
    image (code and initialised data) and the header's maximum and minimum
    allocation beyond it. The data segment's stack segment starts right
    after the code, at SS."""
    magic, last_page, pages, _, header_paras, min_alloc, max_alloc, ss = struct.unpack_from("<8H", exe)
    assert magic == 0x5A4D, "not an MZ executable"
    image = pages * 512 - (512 - last_page if last_page else 0) - header_paras * 16
    psp = 256
    return psp + image + max_alloc * 16, psp + image + min_alloc * 16, ss * 16


def kib(n: int) -> int:
    return -(-n // 1024)


def write_tar_gz(path: Path, top: str, files, epoch: int) -> None:
    """files: [(name, bytes, mode)], stored under top/, sorted."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        entries = [(top + "/", None, 0o755)] + [(f"{top}/{n}", d, m) for n, d, m in files]
        for name, data, mode in sorted(entries):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime, info.mode, info.uid, info.gid, info.uname, info.gname = epoch, mode, 0, 0, "", ""
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
    with open(path, "wb") as out, gzip.GzipFile(filename="", mode="wb", fileobj=out,
                                                 compresslevel=9, mtime=0) as packed:
        packed.write(raw.getvalue())


def write_zip(path: Path, files, epoch: int) -> None:
    """files: [(name, bytes)], sorted, stored as made on DOS: the archive
    attribute alone, no Unix modes, no extra fields, the release time."""
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in sorted(files):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0
            info.external_attr = 0x20
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def notices(build: Path, target: str) -> str:
    """The licenses of the libraries built for a target
    (scripts/build-compression-libs.sh), trailing spaces dropped."""
    path = build / "deps" / target / "NOTICES"
    if not path.is_file():
        raise SystemExit(f"no {path}: run scripts/install-deps.sh dist")
    return "\n".join(line.rstrip() for line in path.read_text().splitlines()) + "\n"


def build_deb(build: Path, work: Path, epoch: int) -> Path:
    staging = work / "cpack"
    done = subprocess.run(["cpack", "-G", "DEB", "--config", str(build / "linux" / "CPackConfig.cmake"),
                           "-B", str(staging)], capture_output=True, text=True,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    if done.returncode != 0:
        raise SystemExit(f"cpack failed:\n{done.stdout}{done.stderr}")
    debs = sorted(staging.glob("*.deb"))
    if len(debs) != 1:
        raise SystemExit(f"cpack made {[d.name for d in debs]}, expected one .deb")
    return debs[0]


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--out", type=Path, default=ROOT / "dist")
    options = parser.parse_args(argv)
    build = options.build.resolve()

    programs = {"linux": build / "linux" / "kevra2", "win32": build / "win32" / "kevra2-win32.exe",
                "dos": build / "dos" / "kevra2-dos.exe"}
    for target, program in programs.items():
        if not program.is_file():
            raise SystemExit(f"no {target} program at {program}: build it first (make dist)")
    version = version_of(build)
    logged, _ = changelog_entry(ROOT / "doc" / "changelog")
    if logged != version:
        raise SystemExit(f"doc/changelog: the newest entry is {logged}, the version is {version}: add an entry")
    epoch = release_time()
    license_text = (ROOT / "LICENSE").read_text()
    # The Linux and Windows programs carry the xz, zstd and bzip2 libraries:
    # their licenses follow the program's own.
    with_libraries = {target: license_text + "\n\n" + notices(build, target) for target in ("musl", "mingw")}
    machine = platform.machine()

    out = options.out.resolve()
    with tempfile.TemporaryDirectory(prefix="kevra2-dist-") as temp:
        work = Path(temp)
        made = work / "out"
        made.mkdir()

        linux = f"kevra2-{version}-linux-{machine}"
        write_tar_gz(made / f"{linux}.tar.gz", linux, [
            ("kevra2", stripped("strip", programs["linux"], work, epoch), 0o755),
            ("kevra2.1", (build / "linux" / "kevra2.1").read_bytes(), 0o644),
            ("README", fill(ROOT / "doc" / "README-linux.txt", {"VERSION": version}).encode("ascii"), 0o644),
            ("LICENSE", with_libraries["musl"].encode("ascii"), 0o644),
        ], epoch)

        write_zip(made / f"kevra2-{version}-win32.zip", [
            ("kevra2.exe", stripped("i686-w64-mingw32-strip", programs["win32"], work, epoch)),
            ("README.TXT", crlf(fill(ROOT / "doc" / "README-win32.txt", {"VERSION": version}))),
            ("LICENSE.TXT", crlf(with_libraries["mingw"])),
        ], epoch)

        # The memory DOS must have free to start the program, which it
        # refuses with less; given more, the program takes the rest of its
        # 64 KiB data segment as heap.
        dos_exe = programs["dos"].read_bytes()
        _, least, code = dos_memory(dos_exe)
        write_zip(made / f"kevra2-{version}-dos.zip", [
            ("KEVRA2.EXE", dos_exe),
            ("README.TXT", crlf(fill(ROOT / "doc" / "README-dos.txt", {
                "VERSION": version, "DOS_MEMORY_KIB": kib(least), "DOS_CODE_KIB": kib(code)}))),
            ("LICENSE.TXT", crlf(license_text)),
        ], epoch)

        deb = build_deb(build, work, epoch)
        shutil.copyfile(deb, made / deb.name)

        if out.exists():
            shutil.rmtree(out)
        shutil.copytree(made, out)
    for package in sorted(out.iterdir()):
        print(f"{package}  {package.stat().st_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
