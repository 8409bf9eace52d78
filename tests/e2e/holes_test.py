#!/usr/bin/env python3
"""Sparse files with holes far larger than any disk, on the host and on
Windows (under wine, whose files are the host's).

    holes_test.py --program PATH [--wine]

Checked by size and allocated blocks, never by reading the holes:
- GNU tar's `--sparse --format=posix` archive of a 1 TiB disk image holding
  a few KiB, and a hard link to it: both names come out 1 TiB long, holding
  their data at its offsets and occupying only that, silently;
- a real size of 2^62 (a 4 KB archive): the run ends with nothing written
  beyond the data (a hole, or "disk full?" where the file system cannot
  hold such a file);
- a real size past what any file can have (2^63 and more): refused, nothing
  made, the archive read on to its end.
Each run has a hang guard; none is timed.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import END, entry, sparse_pax_entry  # noqa: E402

TIB = 1 << 40
HANG_GUARD_SECONDS = 60
ALLOCATED_AT_MOST = 4 << 20   # bytes on disk a file of a few KiB of data may take

failures = []
# How the program is started: directly, or under wine (set by main).
command_prefix = []
environment = None


def fail(what: str) -> None:
    failures.append(what)
    print("FAIL " + what)


def extract(program: Path, archive: Path, directory: Path):
    directory.mkdir()
    done = subprocess.run(command_prefix + [str(program), str(archive)], cwd=directory, capture_output=True,
                          timeout=HANG_GUARD_SECONDS, env=environment)
    return done.returncode, done.stdout.decode("latin-1").replace("\r\n", "\n")


def allocated(path: Path) -> int:
    return os.stat(path).st_blocks * 512


def check_disk_image_and_its_link(root: Path, program: Path) -> None:
    source = root / "source"
    source.mkdir()
    image = source / "disk.img"
    with open(image, "wb") as out:
        out.write(b"head" * 1000)
        out.seek(TIB - 4000)
        out.write(b"tail" * 1000)
    os.link(image, source / "link.img")
    archive = root / "image.tar"
    subprocess.run(["tar", "--sparse", "--format=posix", "-cf", str(archive), "disk.img", "link.img"], cwd=source,
                   check=True)
    status, output = extract(program, archive, root / "image")
    if status != 0 or output:
        fail(f"disk image: status {status}, printed {output!r}")
    for name in ("disk.img", "link.img"):
        path = root / "image" / name
        if not path.is_file():
            fail(f"disk image: {name} missing")
            continue
        if os.stat(path).st_size != TIB or allocated(path) > ALLOCATED_AT_MOST:
            fail(f"disk image: {name} is {os.stat(path).st_size} bytes, {allocated(path)} on disk")
        with open(path, "rb") as f:
            head = f.read(4000)
            f.seek(TIB - 4000)
            tail = f.read(4000)
        if head != b"head" * 1000 or tail != b"tail" * 1000:
            fail(f"disk image: {name} holds the wrong bytes")


def check_real_sizes(root: Path, program: Path) -> None:
    for label, real_size in (("2^62", 1 << 62), ("2^63 - 1", (1 << 63) - 1)):
        archive = root / f"big-{label}.tar"
        archive.write_bytes(sparse_pax_entry("big.bin", real_size, [(0, 1)], b"x") + entry("after.txt", b"a\n") + END)
        directory = root / f"big-{label}"
        status, output = extract(program, archive, directory)
        big = directory / "big.bin"
        if (status, output) not in ((0, ""), (2, "derave: error - can't write file, disk full?\nbig.bin\n")):
            fail(f"real size {label}: status {status}, printed {output!r}")
        if big.exists() and allocated(big) > ALLOCATED_AT_MOST:
            fail(f"real size {label}: {allocated(big)} bytes written")
    for label, real_size in (("2^63", 1 << 63), ("10^19 - 1", 10 ** 19 - 1)):
        archive = root / f"past-{label}.tar"
        archive.write_bytes(sparse_pax_entry("past.bin", real_size, [(0, 1)], b"x") + entry("after.txt", b"a\n")
                            + END)
        directory = root / f"past-{label}"
        status, output = extract(program, archive, directory)
        want = "derave: error - sparse file map not usable, skipping file:\npast.bin\n"
        if status != 2 or output != want or (directory / "past.bin").exists() or \
                not (directory / "after.txt").is_file():
            fail(f"real size {label}: status {status}, printed {output!r}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("--wine", action="store_true", help="the program is the Windows one: run it under wine")
    options = parser.parse_args()
    program = options.program.resolve()
    if options.wine:
        global command_prefix, environment
        from runners import wine as wine_runner
        prefix = wine_runner.prefix_path(program)
        environment = wine_runner.wine_environment(prefix)
        wine_runner.prepare(program, prefix, environment)
        command_prefix = ["wine"]
    with tempfile.TemporaryDirectory(prefix="kevra2-holes-") as temp:
        check_disk_image_and_its_link(Path(temp), program)
        check_real_sizes(Path(temp), program)
    print(f"{len(failures)} failed" if failures else "holes stay holes; all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
