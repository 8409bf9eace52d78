#!/usr/bin/env python3
"""Checks what installing a build tree leaves (what `make install` does).

    install_test.py --cmake CMAKE --build build/host

Installs the tree with prefix /usr under a fresh DESTDIR and checks that
exactly the program, its manual page, README.md and LICENSE are there, in
their places, the program executable and the documents the project's own.
Prints every problem found; exits 1 when there is one.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

EXPECTED = ["usr/bin/kevra2", "usr/share/doc/kevra2/LICENSE", "usr/share/doc/kevra2/README.md",
            "usr/share/man/man1/kevra2.1"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True, type=Path)
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="kevra2-install-test-") as temp:
        stage = Path(temp)
        done = subprocess.run([options.cmake, "--install", str(options.build), "--prefix", "/usr"],
                              env=dict(os.environ, DESTDIR=str(stage)), capture_output=True, text=True)
        if done.returncode != 0:
            print(f"FAIL cmake --install: {done.stdout}{done.stderr}")
            return 1
        files = sorted(str(p.relative_to(stage)) for p in stage.rglob("*") if not p.is_dir())
        if files != EXPECTED:
            problems.append(f"installed {files}, expected {EXPECTED}")
        program = stage / "usr/bin/kevra2"
        if program.is_file() and not os.access(program, os.X_OK):
            problems.append("usr/bin/kevra2 is not executable")
        for name in ("README.md", "LICENSE"):
            installed = stage / "usr/share/doc/kevra2" / name
            if installed.is_file() and installed.read_bytes() != (ROOT / name).read_bytes():
                problems.append(f"usr/share/doc/kevra2/{name} is not the project's {name}")
    for problem in problems:
        print("FAIL " + problem)
    print("install: " + ("ok" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
