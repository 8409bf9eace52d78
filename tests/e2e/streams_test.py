#!/usr/bin/env python3
"""The host program on archives that cannot seek: standard input redirected
from a file, a pipe, a named FIFO; plain, gzip, xz and bzip2. Each must give
the tree the archive gives as a file, print nothing and end with 0.
Whatever can be read front to back is read as an archive (a device too); a
directory, which cannot, is not opened, however it is named.

    streams_test.py --program PATH
"""
import argparse
import bz2
import lzma
import os
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from cases import M_NOT_SUPPORTED, M_OPEN  # noqa: E402
from fixtures import gzip_member, snapshot_tree, tool_tar, text  # noqa: E402

TREE = {"d/a.txt": text(70000, 1), "d/b.txt": b"b\n", "top.txt": text(3000, 2)}


def run(program: Path, cwd: Path, how: str, archive: Path) -> subprocess.CompletedProcess:
    """Runs the program on the archive handed over `how`."""
    if how == "file":
        return subprocess.run([str(program), str(archive)], cwd=cwd, capture_output=True)
    if how == "stdin-redirect":
        with open(archive, "rb") as source:
            return subprocess.run([str(program), "/dev/stdin"], cwd=cwd, stdin=source, capture_output=True)
    if how == "stdin-pipe":
        return subprocess.run(f"cat '{archive}' | '{program}' /dev/stdin", shell=True, cwd=cwd, capture_output=True)
    if how == "fifo":
        fifo = cwd.parent / (cwd.name + ".fifo")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as sink:
                sink.write(archive.read_bytes())
        writer = threading.Thread(target=feed)
        writer.start()
        done = subprocess.run([str(program), str(fifo)], cwd=cwd, capture_output=True, timeout=60)
        writer.join()
        return done
    raise ValueError(how)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    program = parser.parse_args().program.resolve()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kevra2-streams-") as temp:
        root = Path(temp)
        (root / "make").mkdir()
        plain = tool_tar(["tar", "-c"], TREE)(root / "make")
        # Compressed, in two streams or members each: the second one is
        # looked for in bytes that a pipe hands over as they come.
        archives = {"tar": plain, "tgz": gzip_member(plain[:20480]) + gzip_member(plain[20480:]),
                    "txz": lzma.compress(plain[:20480]) + lzma.compress(plain[20480:]),
                    "tbz2": bz2.compress(plain[:20480]) + bz2.compress(plain[20480:])}
        for kind, data in archives.items():
            archive = root / f"archive.{kind}"
            archive.write_bytes(data)
            expected = None
            for how in ("file", "stdin-redirect", "stdin-pipe", "fifo"):
                out = root / f"{kind}-{how}"
                out.mkdir()
                done = run(program, out, how, archive)
                tree = snapshot_tree(out)
                expected = tree if expected is None else expected
                problems = []
                if done.returncode != 0 or done.stdout or done.stderr:
                    problems.append(f"status {done.returncode}, output {done.stdout!r} {done.stderr!r}")
                if tree != expected or set(p for p in tree if tree[p] != "<dir>") != set(TREE):
                    problems.append(f"tree differs: {sorted(tree)}")
                if problems:
                    failures += 1
                    print(f"FAIL {kind} through {how}: " + "; ".join(problems))
        failures += other_inputs(program, root)
    print(f"{4 * len(archives) + len(OTHER_INPUTS) - failures} passed, {failures} failed")
    return 1 if failures else 0


# (what, the argument, what standard input is, the status, what is printed)
OTHER_INPUTS = [
    ("a device of zeros: an empty archive", "/dev/zero", None, 0, b""),
    ("a device that reads nothing: no archive", "/dev/null", None, 1, M_NOT_SUPPORTED.encode() + b"\n"),
    ("a directory", ".", None, 1, M_OPEN.encode() + b"\n"),
    ("a directory as standard input", "/dev/stdin", ".", 1, M_OPEN.encode() + b"\n"),
]


def other_inputs(program: Path, root: Path) -> int:
    failures = 0
    for what, argument, stdin, status, printed in OTHER_INPUTS:
        out = root / ("other-" + what.replace(" ", "-"))
        out.mkdir()
        handle = os.open(out / stdin, os.O_RDONLY) if stdin else None
        try:
            done = subprocess.run([str(program), argument], cwd=out, stdin=handle, capture_output=True, timeout=60)
        finally:
            if handle is not None:
                os.close(handle)
        if done.returncode != status or done.stdout != printed or snapshot_tree(out):
            failures += 1
            print(f"FAIL {what}: status {done.returncode}, printed {done.stdout!r}, made {sorted(snapshot_tree(out))}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
