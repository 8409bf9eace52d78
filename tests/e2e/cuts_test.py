#!/usr/bin/env python3
"""The host program on real tools' archives cut short: GNU tar's archives
(gnu format, with long names, and pax) cut at random places and at every
place next to an entry's edges, plain and gzip-compressed after the cut,
and the whole .tar.gz cut at random places.

A cut on the block boundary where a header is due, or after the first end
block, loses nothing: status 0, nothing printed. Any other cut is reported:
"unexpected end of file", the name of the entry whose data it left short
on the next line (if any), status 2; a cut inside the first block leaves
no archive (status 1). The tree is always GNU tar's from the same bytes.

    cuts_test.py --program PATH
"""
import argparse
import random
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from cases import DAMAGE, M_EOF, M_NOT_SUPPORTED  # noqa: E402
from fixtures import (BLOCK, DIR, Hardlink, Symlink, gzip_member, noise, snapshot_tree, text,  # noqa: E402
                      tool_tar)

LONG = "long-directory-name-" * 4 + "/and-a-long-file-name-" * 3 + ".txt"
TREE = {
    "d": DIR,
    "d/empty.txt": b"",
    "d/one.txt": b"1",
    "d/block.bin": noise(512, 1),
    "d/block-and-one.bin": noise(513, 2),
    "d/odd.txt": text(700, 3),
    "d/sub/big.bin": noise(20000, 4),
    "d/sub/link": Symlink("../odd.txt"),
    "d/sub/hard": Hardlink("d/odd.txt"),
    LONG: text(3000, 5),
    "top.txt": text(1500, 6),
}
# Random cuts of each archive (beside those next to every entry's edges).
RANDOM_CUTS = {"gnu": 200, "posix": 60}


class Layout:
    """Where GNU tar's archive has its entries: the offsets where a header
    is due (each entry's first header, extension headers included), the
    first end block's offset, and each file's data."""

    def __init__(self, path: Path):
        with tarfile.open(path) as archive:
            members = archive.getmembers()
            self.end = archive.offset
        self.headers = {m.offset for m in members} | {self.end}
        self.data = [(m.offset_data, m.offset_data + m.size, m.name) for m in members if m.isreg() and m.size]

    def quiet(self, cut: int) -> bool:
        return cut in self.headers or cut >= self.end + BLOCK

    def short_entry(self, cut: int):
        """The file whose data the cut falls inside; None when none."""
        return next((name for start, end, name in self.data if start <= cut < end), None)

    def last_block_cut(self, cut: int):
        """The file whose data or padding the cut falls inside, with its
        data's start and end; None when none."""
        return next(((name, start, end) for start, end, name in self.data
                     if start <= cut < end + (-end % BLOCK)), None)

    def edges(self):
        """Every header offset and data end, and the bytes either side."""
        for at in sorted(self.headers | {end for _, end, _ in self.data} | {self.end + BLOCK}):
            yield from (at - 1, at, at + 1)


def extract(argv, cwd: Path) -> subprocess.CompletedProcess:
    cwd.mkdir()
    return subprocess.run(argv, cwd=cwd, capture_output=True, timeout=60)


def check_cut(program: Path, root: Path, label: str, layout: Layout, plain: bytes, cut: int, gzip: bool):
    """The program on `plain` cut after `cut` bytes (gzip-compressed after
    the cut when `gzip`), against the rule and against GNU tar's tree."""
    piece = plain[:cut]
    archive = root / f"{label}-{cut}.{'tgz' if gzip else 'tar'}"
    archive.write_bytes(gzip_member(piece) if gzip else piece)
    done = extract([str(program), str(archive)], root / f"{archive.name}-out")
    oracle = root / f"{archive.name}-tar.tar"
    oracle.write_bytes(piece)
    extract(["tar", "-xf", str(oracle)], root / f"{archive.name}-oracle")

    name = layout.short_entry(cut)
    if cut < BLOCK:
        want, status = [M_NOT_SUPPORTED], 1
    elif layout.quiet(cut):
        want, status = [], 0
    else:
        want, status = [M_EOF] + ([name] if name else []), 2
    problems = []
    if done.returncode != status or done.stdout != b"".join(line.encode() + b"\n" for line in want):
        problems.append(f"status {done.returncode}, printed {done.stdout!r}; expected {status}, {want!r}")
    # GNU tar drops a file's last block when the cut leaves it short (data
    # or padding); kevra2 writes every byte of data that came.
    tree, expected = snapshot_tree(root / f"{archive.name}-out"), snapshot_tree(root / f"{archive.name}-oracle")
    cut_file = layout.last_block_cut(cut)
    if cut_file is not None and cut_file[0] in expected:
        name_cut, start, end = cut_file
        expected[name_cut] = piece[start:end]
    if cut >= BLOCK and tree != expected:
        problems.append("the tree differs from GNU tar's: " + ", ".join(
            sorted(p for p in tree.keys() | expected.keys() if tree.get(p) != expected.get(p))))
    return problems


def check_cut_gzip_file(program: Path, root: Path, compressed: bytes, cut: int):
    """The .tar.gz itself cut: always damage, reported as a cut or a
    missing trailer, status 2."""
    archive = root / f"whole-gz-{cut}.tgz"
    archive.write_bytes(compressed[:cut])
    done = extract([str(program), str(archive)], root / f"{archive.name}-out")
    lines = done.stdout.decode("latin-1").splitlines()
    if done.returncode != 2 or not lines or lines[0] not in DAMAGE:
        return [f"status {done.returncode}, printed {done.stdout!r}"]
    return []


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    program = parser.parse_args().program.resolve()
    rng = random.Random(30)
    failures = checked = 0
    with tempfile.TemporaryDirectory(prefix="kevra2-cuts-") as temp:
        root = Path(temp)
        for fmt in ("gnu", "posix"):
            work = root / f"make-{fmt}"
            work.mkdir()
            plain = tool_tar(["tar", f"--format={fmt}", "-c"], TREE)(work)
            (root / f"{fmt}.tar").write_bytes(plain)
            layout = Layout(root / f"{fmt}.tar")
            cuts = sorted({c for c in layout.edges() if 0 < c < len(plain)} |
                          {rng.randrange(1, len(plain)) for _ in range(RANDOM_CUTS[fmt])})
            for gzip in (False, True):
                for cut in cuts:
                    problems = check_cut(program, root, f"{fmt}{'-gz' if gzip else ''}", layout, plain, cut, gzip)
                    checked += 1
                    if problems:
                        failures += 1
                        print(f"FAIL {fmt} tar cut at {cut}{' then gzipped' if gzip else ''}: " + "; ".join(problems))
        compressed = subprocess.run(["gzip", "-n", "-c", str(root / "gnu.tar")], capture_output=True,
                                    check=True).stdout
        for cut in sorted({rng.randrange(10, len(compressed)) for _ in range(100)}):
            problems = check_cut_gzip_file(program, root, compressed, cut)
            checked += 1
            if problems:
                failures += 1
                print(f"FAIL .tar.gz cut at {cut}: " + "; ".join(problems))
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
