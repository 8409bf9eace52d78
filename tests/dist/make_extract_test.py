#!/usr/bin/env python3
"""`make extract` refuses a missing or wrong ARCHIVE= at once: one line that
says what is wrong, make's failure, and nothing installed or built first.

    make_extract_test.py

Prints every problem found; exits 1 when there is one.
"""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

CASES = [
    ([], "usage: make extract ARCHIVE=path/to/archive.tgz [DEST=out]"),
    (["ARCHIVE=no/such/archive.tgz"], "no such archive: no/such/archive.tgz"),
    (["ARCHIVE=src"], "src is a directory, not an archive"),
]


def main() -> int:
    # A make of its own, not a part of the one that may be running the tests.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MAKELEVEL", "MFLAGS")}
    problems = []
    for arguments, line in CASES:
        done = subprocess.run(["make", "--no-print-directory", "-C", str(ROOT), "extract"] + arguments,
                              env=env, capture_output=True, text=True, timeout=60)
        what = "make extract " + " ".join(arguments)
        if done.stdout != line + "\n":
            problems.append(f"{what}: printed {done.stdout!r}, expected only {line!r}")
        if done.returncode == 0:
            problems.append(f"{what}: make succeeded")
    for problem in problems:
        print("FAIL " + problem)
    print("make extract arguments: " + ("ok" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
