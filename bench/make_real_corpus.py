#!/usr/bin/env python3
"""Writes the real-files corpus: a ustar archive of files installed on this
machine, and its gzip -6 form.

The files come from these directories, each up to its share of the about
300 MB (walked in name order, so the same machine gives the same archive):

  /usr/share/doc                 70 MB   documentation (text, HTML, changelogs)
  /usr/share/man                 60 MB   manual pages (mostly gzip already)
  /usr/include                   80 MB   C and C++ headers
  /usr/lib/<multiarch> or /usr/lib  90 MB   shared libraries (*.so*)

Only regular files (no links, so that every extractor writes the same
tree) whose archive names fit a ustar name field (100 bytes) are taken,
each with its directories before it; modes, owners and times are fixed.
What the archive holds depends on what is installed, so its file count and
size are printed, and written to real.info beside it.

usage: make_real_corpus.py OUTDIR     writes OUTDIR/real.tar and real.tar.gz
"""
import glob
import hashlib
import io
import os
import subprocess
import sys
import tarfile

MB = 1000 * 1000
MTIME = 1700000000


def library_directory():
    for candidate in sorted(glob.glob("/usr/lib/*-linux-gnu")):
        if os.path.isdir(candidate):
            return candidate
    return "/usr/lib"


def sources():
    return [("/usr/share/doc", 70 * MB, None), ("/usr/share/man", 60 * MB, None),
            ("/usr/include", 80 * MB, None), (library_directory(), 90 * MB, ".so")]


def chosen_files():
    """(path, size) of the files taken, in archive order."""
    chosen = []
    for top, budget, must_contain in sources():
        total = 0
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if must_contain is not None and must_contain not in name:
                    continue
                if os.path.islink(path) or not os.path.isfile(path) or len(path.lstrip("/")) > 100:
                    continue
                try:
                    size = os.path.getsize(path)
                    with open(path, "rb"):
                        pass
                except OSError:
                    continue
                if total + size > budget:
                    continue
                chosen.append((path, size))
                total += size
    return chosen


def add_directories(archive, seen, name):
    parts = name.split("/")[:-1]
    for i in range(1, len(parts) + 1):
        directory = "/".join(parts[:i])
        if directory not in seen:
            seen.add(directory)
            info = tarfile.TarInfo(directory)
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            info.mtime = MTIME
            archive.addfile(info)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    tar_path = os.path.join(out_dir, "real.tar")
    gz_path = tar_path + ".gz"
    info_path = os.path.join(out_dir, "real.info")
    files = chosen_files()
    with open(__file__, "rb") as source:
        stamp = hashlib.sha256(source.read() + repr(files).encode()).hexdigest()
    stamp_path = os.path.join(out_dir, "real.stamp")
    if os.path.exists(gz_path) and os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        print(open(info_path).read().strip())
        return
    seen = set()
    count = 0
    total = 0
    with tarfile.open(tar_path, "w", format=tarfile.USTAR_FORMAT) as archive:
        for path, size in files:
            name = path.lstrip("/")
            with open(path, "rb") as f:
                data = f.read()
            add_directories(archive, seen, name)
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = MTIME
            archive.addfile(info, io.BytesIO(data))
            count += 1
            total += len(data)
    with open(gz_path, "wb") as gz:
        subprocess.run(["gzip", "-6", "-n", "-c", tar_path], stdout=gz, check=True)
    text = "real files: %d files in %d directories, %.1f MB of data, %.1f MB tar, %.1f MB tar.gz" % (
        count, len(seen), total / MB, os.path.getsize(tar_path) / MB, os.path.getsize(gz_path) / MB)
    with open(info_path, "w") as f:
        f.write(text + "\n")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(text)


if __name__ == "__main__":
    main()
