#!/usr/bin/env python3
"""Symbolic and hard links on the host, against GNU tar's tree.

    links_test.py --program PATH

For archives of trees with links, made by GNU tar (gnu and posix formats),
bsdtar and Python's tarfile, and for a tar of this machine's
/usr/share/doc: kevra2's tree is GNU tar's from the same archive, with the
same regular files and bytes, the same symbolic links with the same
targets, and names that GNU tar makes hard links of sharing one inode
(the same grouping of names into inodes, the same link counts); nothing
is printed and the status is 0.
"""
import argparse
import hashlib
import os
import stat
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import DIR, Hardlink, Symlink, noise, write_tree  # noqa: E402

TREE = {
    "t/file.txt": b"the file\n",
    "t/sym": Symlink("file.txt"),
    "t/chain": Symlink("sym"),
    "t/sub/inner.txt": b"inner\n",
    "t/dirlink": Symlink("sub"),
    "t/sub/up": Symlink("../file.txt"),
    "t/dangling": Symlink("not-there-yet"),
    "t/lib/libfoo.so.1.2.3": noise(5000, 1),
    "t/lib/libfoo.so.1": Symlink("libfoo.so.1.2.3"),
    "t/lib/libfoo.so": Symlink("libfoo.so.1"),
    "t/bin/python3.12": noise(3000, 2),
    "t/bin/python3": Symlink("python3.12"),
    "t/bin/tool": b"#!/bin/sh\necho tool\n",
    "t/bin/tool-alias": Hardlink("t/bin/tool"),
    "t/sub/tool-again": Hardlink("t/bin/tool"),
    "t/lib/also-libfoo": Hardlink("t/lib/libfoo.so.1.2.3"),
    "t/empty": DIR,
}

failures = []


def fail(what: str) -> None:
    failures.append(what)
    print("FAIL " + what)


def describe(root: Path):
    """Every path: its kind and what it holds, and the groups of names that
    are one inode (as sorted tuples), with their link counts."""
    entries, inodes = {}, {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(base) / name
            rel = path.relative_to(root).as_posix()
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                entries[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                entries[rel] = ("dir",)
            else:
                entries[rel] = ("file", hashlib.sha256(path.read_bytes()).hexdigest())
                inodes.setdefault(info.st_ino, []).append(rel)
    groups = {tuple(sorted(names)): os.lstat(root / names[0]).st_nlink for names in inodes.values()}
    return entries, groups


def compare(label: str, archive: Path, root: Path, program: Path) -> None:
    oracle, ours = root / f"{label}-gnutar", root / f"{label}-kevra2"
    oracle.mkdir()
    ours.mkdir()
    subprocess.run(["tar", "-xf", str(archive)], cwd=oracle, check=True)
    done = subprocess.run([str(program), str(archive)], cwd=ours, capture_output=True, timeout=600)
    if done.returncode != 0 or done.stdout:
        fail(f"{label}: status {done.returncode}, printed {done.stdout[:300]!r}")
    want, got = describe(oracle), describe(ours)
    if want[0] != got[0]:
        differ = sorted(p for p in want[0].keys() | got[0].keys() if want[0].get(p) != got[0].get(p))
        fail(f"{label}: {len(differ)} paths differ from GNU tar's, e.g. "
             + "; ".join(f"{p}: {want[0].get(p)} / {got[0].get(p)}" for p in differ[:3]))
    if want[1] != got[1]:
        fail(f"{label}: hard links grouped otherwise than GNU tar's: "
             f"{sorted(set(want[1].items()) ^ set(got[1].items()))[:3]}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    program = parser.parse_args().program.resolve()
    with tempfile.TemporaryDirectory(prefix="kevra2-links-") as temp:
        root = Path(temp)
        source = root / "source"
        source.mkdir()
        write_tree(source, TREE)
        archives = {}
        for label, argv in (("gnutar-gnu", ["tar", "--format=gnu"]), ("gnutar-posix", ["tar", "--format=posix"]),
                            ("bsdtar", ["bsdtar"])):
            archives[label] = root / f"{label}.tar"
            subprocess.run(argv + ["-cf", str(archives[label]), "t"], cwd=source, check=True)
        archives["tarfile"] = root / "tarfile.tar"
        with tarfile.open(archives["tarfile"], "w", format=tarfile.PAX_FORMAT) as out:
            out.add(source / "t", arcname="t")
        if Path("/usr/share/doc").is_dir():
            archives["usr-share-doc"] = root / "doc.tar"
            subprocess.run(["tar", "-cf", str(archives["usr-share-doc"]), "-C", "/usr/share", "doc"], check=True)
        for label, archive in archives.items():
            compare(label, archive, root, program)
    print(f"{len(failures)} failed" if failures else f"links as GNU tar makes them, {len(archives)} archives; all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
