#!/usr/bin/env python3
"""Checks the manual page that the host build writes from doc/kevra2.1.in.

    man_page_test.py --page build/host/kevra2.1 --version X.Y.Z

- `mandoc -Tlint` reports nothing at all, and man(1) renders the page
  without a warning;
- the sections a user looks for are there, in mdoc's usual order;
- DIAGNOSTICS lists every message of the program's message table, exactly
  as printed, and nothing else;
- the page names the version the build set.
Prints every problem found; exits 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "DIAGNOSTICS",
            "SECURITY CONSIDERATIONS"]


def program_messages():
    """Every MSG_ text of the message table (src/**/messages.cpp)."""
    tables = sorted(ROOT.glob("src/**/messages.cpp"))
    assert len(tables) == 1, f"expected one messages.cpp under src/, found {tables}"
    text = tables[0].read_text()
    messages = re.findall(r'const char MSG_\w+\[\]\s*=\s*"((?:[^"\\]|\\.)*)";', text)
    assert messages, f"no MSG_ texts in {tables[0]}"
    return messages


def section(source: str, name: str) -> str:
    found = re.search(rf"^\.Sh {re.escape(name)}\n(.*?)(?=^\.Sh |\Z)", source, re.MULTILINE | re.DOTALL)
    return found.group(1) if found else ""


def diagnostics(source: str):
    """The text of each `.It Li "..."` of DIAGNOSTICS, as it renders."""
    items = re.findall(r'^\.It Li "(.*)"$', section(source, "DIAGNOSTICS"), re.MULTILINE)
    return [item.replace("\\&", "").replace("\\e", "\\") for item in items]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, type=Path)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    source = options.page.read_text()
    problems = []

    lint = subprocess.run(["mandoc", "-Tlint", str(options.page)], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        problems.append(f"mandoc -Tlint (status {lint.returncode}):\n{lint.stdout}{lint.stderr}")
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0")
    shown = subprocess.run(["man", "--warnings", "-l", str(options.page)], capture_output=True, text=True, env=env)
    if shown.returncode != 0 or shown.stderr:
        problems.append(f"man -l (status {shown.returncode}): {shown.stderr}")
    elif "extract a tar archive" not in shown.stdout:
        problems.append(f"man -l shows no NAME line: {shown.stdout[:300]!r}")

    present = re.findall(r"^\.Sh (.+)$", source, re.MULTILINE)
    if [s for s in present if s in SECTIONS] != SECTIONS:
        problems.append(f"sections {present}, expected {SECTIONS} in this order")

    listed = diagnostics(source)
    wanted = program_messages()
    for message in wanted:
        if message not in listed:
            problems.append(f"DIAGNOSTICS does not list {message!r}")
    for item in listed:
        if item not in wanted:
            problems.append(f"DIAGNOSTICS lists {item!r}, which the program never prints")

    rendered = subprocess.run(["mandoc", "-Tascii", str(options.page)], capture_output=True, text=True).stdout
    rendered = " ".join(re.sub(r".\x08", "", rendered).split())  # no overstrikes, one space
    if f"describes kevra2 {options.version}," not in rendered:
        problems.append(f"the page does not name version {options.version}")
    if "@" in source:
        problems.append("a placeholder was left unfilled: " + re.search(r".*@.*", source).group(0))

    for problem in problems:
        print(problem)
    print("manual page: " + ("ok" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
