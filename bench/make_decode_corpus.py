#!/usr/bin/env python3
"""Writes the decode corpus: three ustar archives of one kind of installed
file each, every one compressed three ways, for the decode-only rows.

  headers  C and C++ headers of /usr/include              up to 100 MB
  man      manual pages of /usr/share/man, decompressed   up to 100 MB
  libs     shared libraries (*.so*) of /usr/lib/<multiarch>  up to 100 MB

Each is walked in name order (so the same machine gives the same archive),
regular files only; modes, owners and times are fixed. Each tar is then
compressed with `gzip -6`, `gzip -9` and `libdeflate-gzip -12` (the last
makes many more, smaller blocks, so it weighs the per-block work).

usage: make_decode_corpus.py OUTDIR   writes OUTDIR/decode-<kind>.tar and
                                      decode-<kind>-<level>.tar.gz
"""
import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile

from make_real_corpus import library_directory

MB = 1000 * 1000
MTIME = 1700000000
BUDGET = 100 * MB
KINDS = ("headers", "man", "libs")
LEVELS = (("6", ["gzip", "-6", "-n", "-c"]), ("9", ["gzip", "-9", "-n", "-c"]),
          ("12", ["libdeflate-gzip", "-12", "-n", "-c"]))


def source(kind):
    """(top directory, whether a file's name qualifies, whether it is read decompressed)."""
    if kind == "headers":
        return "/usr/include", lambda name: True, False
    if kind == "man":
        return "/usr/share/man", lambda name: True, True
    return library_directory(), lambda name: ".so" in name, False


def contents(path, decompress):
    with open(path, "rb") as f:
        data = f.read()
    if decompress and path.endswith(".gz"):
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError):
            return None
    return data


def chosen_files(kind):
    """(archive name, data) of the files taken, in archive order."""
    top, wanted, decompress = source(kind)
    chosen = []
    total = 0
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if not wanted(name) or os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                data = contents(path, decompress)
            except OSError:
                continue
            if data is None or total + len(data) > BUDGET:
                continue
            archive_name = path.lstrip("/")
            if decompress and archive_name.endswith(".gz"):
                archive_name = archive_name[:-3]
            chosen.append((archive_name, data))
            total += len(data)
    return chosen


def write_tar(path, files):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as archive:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = MTIME
            archive.addfile(info, io.BytesIO(data))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for kind in KINDS:
        tar_path = os.path.join(out_dir, "decode-%s.tar" % kind)
        files = chosen_files(kind)
        digest = hashlib.sha256()
        with open(__file__, "rb") as script:
            digest.update(script.read())
        for name, data in files:
            digest.update(name.encode() + b"\0" + hashlib.sha256(data).digest())
        stamp_path = os.path.join(out_dir, "decode-%s.stamp" % kind)
        outputs = [os.path.join(out_dir, "decode-%s-%s.tar.gz" % (kind, level)) for level, _ in LEVELS]
        if (all(os.path.exists(p) for p in outputs) and os.path.exists(stamp_path)
                and open(stamp_path).read() == digest.hexdigest()):
            continue
        write_tar(tar_path, files)
        for (level, command), gz_path in zip(LEVELS, outputs):
            with open(gz_path + ".part", "wb") as gz:
                subprocess.run(command + [tar_path], stdout=gz, check=True)
            os.rename(gz_path + ".part", gz_path)
        with open(stamp_path, "w") as f:
            f.write(digest.hexdigest())
    for kind in KINDS:
        tar_path = os.path.join(out_dir, "decode-%s.tar" % kind)
        sizes = ", ".join("-%s %.1f MB" % (level, os.path.getsize(
            os.path.join(out_dir, "decode-%s-%s.tar.gz" % (kind, level))) / MB) for level, _ in LEVELS)
        print("decode corpus %s: %.1f MB tar; %s" % (kind, os.path.getsize(tar_path) / MB, sizes))


if __name__ == "__main__":
    main()
