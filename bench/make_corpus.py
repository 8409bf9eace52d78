#!/usr/bin/env python3
"""Writes the benchmark corpus: one deterministic ustar archive and its gzip -6 form.

The archive mixes what a source tarball and a data tarball hold:
  - about 36000 small source-like text files (sizes spread around 3 KB, up
    to 64 KB) in a two-level directory tree, with a directory entry before
    the files of each directory;
  - a few large files: a 24 MB log-like text, a 16 MB binary with repeats
    near and far (like object code), and 24 MB of incompressible bytes.
Everything comes from one seeded generator, so every run and every machine
gets the same bytes. The tar is about 200 MB.

usage: make_corpus.py OUTDIR     writes OUTDIR/corpus.tar and corpus.tar.gz
"""
import hashlib
import io
import os
import random
import subprocess
import sys
import tarfile

SEED = 20261222
SMALL_FILES = 36000
FILES_PER_DIR = 200
MTIME = 1700000000

KEYWORDS = ["static", "const", "int", "return", "if", "else", "for", "while", "struct", "uint32_t",
            "uint8_t", "void", "char", "unsigned", "sizeof", "break", "case", "switch", "#include",
            "#define", "nullptr", "bool", "true", "false", "inline", "namespace", "template"]
PUNCTUATION = ["(", ")", "{", "}", ";", ",", " = ", " == ", " + ", " - ", " * ", " & ", " | ",
               " << ", " >> ", "->", ".", "[", "]", " < ", " > ", " != "]


def make_words(rng, count):
    letters = "abcdefghijklmnopqrstuvwxyz_"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(3, 12))) for _ in range(count)]


def make_line_pool(rng, words, count):
    """Source-like lines: indentation, keywords, identifiers, numbers, comments."""
    pool = []
    for _ in range(count):
        indent = "    " * rng.choice([0, 1, 1, 2, 2, 3])
        kind = rng.random()
        if kind < 0.12:
            line = indent + "// " + " ".join(rng.choices(words, k=rng.randint(3, 10)))
        elif kind < 0.18:
            line = ""
        else:
            parts = []
            for _ in range(rng.randint(2, 9)):
                r = rng.random()
                if r < 0.3:
                    parts.append(rng.choice(KEYWORDS) + " ")
                elif r < 0.75:
                    parts.append(rng.choice(words))
                elif r < 0.85:
                    parts.append(str(rng.randint(0, 70000)))
                else:
                    parts.append("0x%08X" % rng.getrandbits(32))
                parts.append(rng.choice(PUNCTUATION))
            line = indent + "".join(parts)
        pool.append(line)
    return pool


def source_file(rng, pool, weights, words, size):
    lines = []
    total = 0
    # Each file gets a few identifiers of its own, so files are not just
    # reshuffles of one another.
    own = [rng.choice(words) + "_" + str(rng.randint(0, 9999)) for _ in range(4)]
    while total < size:
        chunk = rng.choices(pool, cum_weights=weights, k=32)
        for i in range(0, len(chunk), 7):
            chunk[i] = chunk[i] + " " + own[i % 4]
        text = "\n".join(chunk) + "\n"
        lines.append(text)
        total += len(text)
    return "".join(lines).encode()[:size]


def log_file(rng, words, size):
    levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
    out = io.StringIO()
    t = 1700000000000
    written = 0
    while written < size:
        t += rng.randint(0, 5000)
        line = "%d.%03d %-5s [%s] %s=%d %s from 10.%d.%d.%d\n" % (
            t // 1000, t % 1000, rng.choice(levels), rng.choice(words[:50]),
            rng.choice(words[:200]), rng.randint(0, 100000),
            " ".join(rng.choices(words[:400], k=rng.randint(2, 8))),
            rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 254))
        out.write(line)
        written += len(line)
    return out.getvalue().encode()[:size]


def binary_file(rng, size):
    """Random pieces, zero runs, and copies of earlier pieces at short and long range."""
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.35:
            out += rng.randbytes(rng.randint(4, 200))
        elif r < 0.5:
            out += bytes(rng.randint(8, 300))
        elif len(out) > 40000 and r < 0.8:
            back = rng.randint(1, 32768)
            length = rng.randint(3, 258)
            start = len(out) - back
            piece = out[start:start + length]
            out += piece
        else:
            out += bytes((b + i) & 0xFF for i, b in enumerate(rng.randbytes(16)))
    return bytes(out[:size])


def add(archive, name, data=None):
    info = tarfile.TarInfo(name)
    info.mtime = MTIME
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    if data is None:
        info.type = tarfile.DIRTYPE
        info.mode = 0o755
        archive.addfile(info)
    else:
        info.mode = 0o644
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))


def write_tar(path):
    rng = random.Random(SEED)
    words = make_words(rng, 3000)
    pool = make_line_pool(rng, words, 6000)
    # Some lines are far more common than others (braces, returns, blank
    # lines), roughly as word frequencies fall off: weight 1/rank.
    weights = []
    total = 0.0
    for rank in range(len(pool)):
        total += 1.0 / (rank + 1)
        weights.append(total)
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as archive:
        add(archive, "corpus")
        add(archive, "corpus/src")
        for n in range(SMALL_FILES):
            if n % FILES_PER_DIR == 0:
                directory = "corpus/src/m%03d" % (n // FILES_PER_DIR)
                add(archive, directory)
            size = min(65536, max(40, int(rng.lognormvariate(7.6, 1.0))))
            add(archive, "%s/f%05d.c" % (directory, n), source_file(rng, pool, weights, words, size))
        add(archive, "corpus/data")
        add(archive, "corpus/data/server.log", log_file(rng, words, 24 << 20))
        add(archive, "corpus/data/program.bin", binary_file(rng, 16 << 20))
        add(archive, "corpus/data/random.bin", rng.randbytes(24 << 20))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    tar_path = os.path.join(out_dir, "corpus.tar")
    gz_path = tar_path + ".gz"
    stamp_path = os.path.join(out_dir, "corpus.stamp")
    with open(__file__, "rb") as source:
        stamp = hashlib.sha256(source.read()).hexdigest()
    if (os.path.exists(gz_path) and os.path.exists(stamp_path)
            and open(stamp_path).read() == stamp):
        return
    write_tar(tar_path)
    with open(gz_path, "wb") as gz:
        subprocess.run(["gzip", "-6", "-n", "-c", tar_path], stdout=gz, check=True)
    with open(stamp_path, "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
