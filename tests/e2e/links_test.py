#!/usr/bin/env python3
"""Symbolic and hard links against GNU tar's tree, on the host and on
Windows (under wine, whose files are the host's).

    links_test.py --program PATH [--wine]

For archives of trees with links, made by GNU tar (gnu and posix formats),
bsdtar and Python's tarfile, and for a tar of this machine's
/usr/share/doc:
- on the host, kevra2's tree is GNU tar's from the same archive, with the
  same regular files and bytes, the same symbolic links with the same
  targets, and names that GNU tar makes hard links of sharing one inode
  (the same grouping of names into inodes, the same link counts); nothing
  is printed and the status is 0;
- on Windows, where links become copies, kevra2's tree is GNU tar's with
  every link followed (as `cp -rL` copies it; names compared without
  case, those that are one file without case left out), but for the links
  kevra2 refuses because they lead above the
  current directory; each of those, and each link that leads nowhere in
  GNU tar's tree, is reported once with its name, and the status is 2
  exactly when something is.
"""
import argparse
import collections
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
from fixtures import DIR, Hardlink, Symlink, follow_links, noise, write_tree  # noqa: E402

M_CREATE = "derave: error - can't create file, skipping file:"
M_TO_NOTHING = "derave: error - link leads to nothing extracted, skipping file:"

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


def leads_above(name: str, target: str) -> bool:
    """Whether a link's target, read from the link's directory, is empty,
    absolute or climbs above the top at some point."""
    if not target or target.startswith("/"):
        return True
    depth = name.count("/")
    for part in target.split("/"):
        depth += -1 if part == ".." else 0 if part in ("", ".") else 1
        if depth < 0:
            return True
    return False


def compare_copies(label: str, archive: Path, root: Path, program: Path, environment) -> None:
    """Windows: GNU tar's tree with every link followed, less the refused."""
    oracle, ours = root / f"{label}-gnutar", root / f"{label}-kevra2"
    oracle.mkdir()
    ours.mkdir()
    subprocess.run(["tar", "-xf", str(archive)], cwd=oracle, check=True)
    links = []
    for base, dirs, files in os.walk(oracle):
        links += [Path(base) / name for name in dirs + files if (Path(base) / name).is_symlink()]
    expected = set()
    for link in links:
        name = link.relative_to(oracle).as_posix()
        if leads_above(name, os.readlink(link)):
            expected.add((M_CREATE, name))
            link.unlink()
    want = follow_links(oracle)
    expected |= {(M_TO_NOTHING, link.relative_to(oracle).as_posix()) for link in links
                 if link.is_symlink() and link.relative_to(oracle).as_posix() not in want}
    done = subprocess.run(["wine", str(program), str(archive)], cwd=ours, capture_output=True, timeout=600,
                          env=environment)
    lines = done.stdout.decode().replace("\r\n", "\n").splitlines()
    reported = list(zip(lines[0::2], lines[1::2]))
    if len(lines) % 2 or sorted(reported) != sorted(expected) or done.returncode != (2 if expected else 0):
        fail(f"{label}: status {done.returncode}, reported {sorted(set(reported) ^ expected)[:4]} "
             f"otherwise than expected")
    got = {}
    for base, dirs, files in os.walk(ours):
        for name in dirs + files:
            path = Path(base) / name
            got[path.relative_to(ours).as_posix().lower()] = DIR if path.is_dir() else path.read_bytes()
    # Names that differ only in case are one file on Windows, the later
    # entry's: left out of the comparison.
    one_file = {path for path, count in collections.Counter(path.lower() for path in want).items() if count > 1}
    want = {path.lower(): data for path, data in want.items() if path.lower() not in one_file}
    got = {path: data for path, data in got.items() if path not in one_file}
    if want != got:
        differ = sorted(p for p in want.keys() | got.keys() if want.get(p) != got.get(p))
        fail(f"{label}: {len(differ)} paths differ from GNU tar's with its links followed, e.g. {differ[:3]}")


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
    parser.add_argument("--wine", action="store_true", help="the program is the Windows one: run it under wine")
    options = parser.parse_args()
    program = options.program.resolve()
    environment = None
    if options.wine:
        from runners import wine as wine_runner
        prefix = wine_runner.prefix_path(program)
        environment = wine_runner.wine_environment(prefix)
        wine_runner.prepare(program, prefix, environment)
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
            if options.wine:
                compare_copies(label, archive, root, program, environment)
            else:
                compare(label, archive, root, program)
    made = "copied as GNU tar's links lead" if options.wine else "as GNU tar makes them"
    print(f"{len(failures)} failed" if failures else f"links {made}, {len(archives)} archives; all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
