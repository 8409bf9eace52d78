#!/usr/bin/env python3
"""Runs the end-to-end cases against one built kevra2 program.

    run_e2e.py --target host|win32|dos --program PATH [-k SUBSTRING] [--keep DIR]

Builds every selected case's archive in a temporary root, runs all cases in
one batch through the target's runner, and compares each case's standard
output (exact bytes), exit status and extracted tree (every directory and
file, every byte) with the case table. Prints one line per failing case,
then "N passed, N failed"; exits 1 when any case fails.
"""
import argparse
import importlib
import os
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from cases import BANNER, CASES, DAMAGE_MESSAGES, SOME_MESSAGES, ARCHIVE, Case  # noqa: E402
from cases import DAMAGE, KNOWN_MESSAGES, M_EOF, M_NOT_SUPPORTED, NAMED_MESSAGES  # noqa: E402
from fixtures import DIR, Symlink, write_tree  # noqa: E402
from runners.common import Job, working_dir  # noqa: E402
from targets import PROFILES, Profile  # noqa: E402

USAGE_LINE = "USAGE: KEVRA2 <filename> to extract from TGZ/TAR archive"


def job_name(index: int) -> str:
    return "C%03d" % index


def expectation(case: Case, profile: Profile, archive: bytes):
    """The case's fields with the target's own replacements applied."""
    fields = {"stdout": case.stdout, "status": case.status, "tree": case.tree, "premade": case.premade,
              "cwd": case.cwd}
    unknown = set(case.targets) - set(PROFILES) or {
        key for own in case.targets.values() for key in own if key not in fields}
    assert not unknown, f"{case.name}: unknown target or field in its overrides: {sorted(unknown)}"
    fields.update(case.targets.get(profile.name, {}))
    tree = fields["tree"](archive) if callable(fields["tree"]) else fields["tree"]
    if callable(fields["stdout"]):
        fields["stdout"] = fields["stdout"](archive)
    final = dict(fields["premade"])
    final.update(tree)
    if case.self_name is not None:
        final[case.self_name] = archive   # never changed
    status = fields["status"]
    if status is None:
        silent = (fields["stdout"] not in (BANNER, SOME_MESSAGES, DAMAGE_MESSAGES) and
                  not expected_stdout(fields["stdout"], profile))
        status = 0 if silent else 2
    return fields["stdout"], profile.status(status), complete_tree(final), fields["premade"], fields["cwd"]


def complete_tree(tree):
    """Adds every directory that a path implies."""
    result = dict(tree)
    for path in tree:
        parts = path.split("/")
        for i in range(1, len(parts)):
            result["/".join(parts[:i])] = DIR
    return result


def expected_stdout(lines, profile: Profile) -> bytes:
    return b"".join(line.encode() + profile.eol for line in lines)


def banner_problems(stdout: bytes, profile: Profile):
    """The banner: eight lines, line 4 the usage line, lines 5 and 6 begin
    with one space, lines 7 and 8 empty; every line ends as the target's."""
    if not stdout.endswith(profile.eol):
        return [f"banner does not end with {profile.eol!r}: {stdout!r}"]
    lines = stdout[:-len(profile.eol)].split(profile.eol)
    if any(b"\n" in line or b"\r" in line for line in lines):
        return [f"banner has a line end other than {profile.eol!r}: {stdout!r}"]
    lines = [line.decode("latin-1") for line in lines]
    problems = []
    if len(lines) != 8:
        problems.append(f"banner has {len(lines)} lines, expected 8: {lines!r}")
    if len(lines) >= 4 and lines[3] != USAGE_LINE:
        problems.append(f"banner line 4 is {lines[3]!r}")
    for number in (2, 3):
        if len(lines) >= number and not lines[number - 1].strip():
            problems.append(f"banner line {number} (attribution) is empty")
    for number in (5, 6):
        if len(lines) >= number and not (lines[number - 1].startswith(" ") and lines[number - 1][1:2] not in ("", " ")):
            problems.append(f"banner line {number} does not begin with one space: {lines[number - 1]!r}")
    if lines[-2:] != ["", ""]:
        problems.append(f"banner does not end in two empty lines: {lines[-3:]!r}")
    return problems


def snapshot(directory: Path, fold_case: bool):
    """{relative path: bytes or DIR} of everything under the directory."""
    tree = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            full = Path(root) / name
            rel = full.relative_to(directory).as_posix()
            if full.is_symlink():
                tree[rel] = Symlink(os.readlink(full))
            elif full.is_dir():
                tree[rel] = DIR
            else:
                tree[rel] = full.read_bytes()
    return fold(tree) if fold_case else tree


def fold(tree):
    return {path.lower(): data for path, data in tree.items()}


def describe(data) -> str:
    if data == DIR:
        return "directory"
    if isinstance(data, Symlink):
        return f"symbolic link to {data.target}"
    return f"{len(data)} bytes"


def tree_problems(expected, actual, contains=False):
    """Differences between the trees; with `contains`, what is not in the
    expected tree may be there too."""
    problems = []
    for path in sorted(expected.keys() - actual.keys()):
        problems.append(f"missing {path!r} ({describe(expected[path])})")
    for path in sorted(actual.keys() - expected.keys()) if not contains else []:
        problems.append(f"unexpected {path!r} ({describe(actual[path])})")
    for path in sorted(expected.keys() & actual.keys()):
        want, got = expected[path], actual[path]
        if want == got:
            continue
        if isinstance(want, bytes) and isinstance(got, bytes):
            at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
            problems.append(f"{path!r}: expected {len(want)} bytes, got {len(got)}, first difference at {at}"
                            f" (expected {want[at:at + 8]!r}, got {got[at:at + 8]!r})")
        else:
            problems.append(f"{path!r}: expected {describe(want)}, got {describe(got)}")
    return problems


def messages_problems(got: bytes, profile: Profile, damage: bool = False):
    """At least one line, each a message of the program's (or the name line
    after a message of NAMED_MESSAGES, or after "unexpected end of file"
    when a cut fell inside an entry). With `damage`, one of them must say the data is
    damaged or cut, and none that it is no archive."""
    if not got.endswith(profile.eol):
        return [f"output does not end with {profile.eol!r}: {got!r}"]
    lines = [line.decode("latin-1") for line in got[:-len(profile.eol)].split(profile.eol)]
    problems = []
    name_next = name_may_follow = False
    for line in lines:
        if name_next or (name_may_follow and line not in KNOWN_MESSAGES):
            name_next = name_may_follow = False
        elif line not in KNOWN_MESSAGES:
            problems.append(f"a line that is no message: {line!r}")
        else:
            name_next = line in NAMED_MESSAGES
            name_may_follow = line == M_EOF
    if damage and (M_NOT_SUPPORTED in lines or not any(line in DAMAGE for line in lines)):
        problems.append(f"damaged data not called damaged: {lines!r}")
    return problems


def stdout_problem(want: bytes, got: bytes):
    if want == got:
        return []
    return [f"stdout: expected {want!r}, got {got!r}"]


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target", required=True, choices=sorted(PROFILES))
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("-k", dest="select", default="", help="run only cases whose name contains this")
    parser.add_argument("--keep", type=Path, help="build the batch in this (new) directory and leave it there")
    options = parser.parse_args(argv)

    profile = PROFILES[options.target]
    program = options.program.resolve()
    if not program.is_file():
        print(f"no program at {program}")
        return 2
    chosen = [(job_name(i + 1), case) for i, case in enumerate(CASES)
              if options.select in case.name and (case.only is None or profile.name in case.only)]
    if not chosen:
        print(f"no case matches {options.select!r}")
        return 2
    runner = importlib.import_module(f"runners.{profile.runner}")

    if options.keep:
        options.keep.mkdir(parents=True)
        return run_batch(options.keep, chosen, profile, runner, program)
    with tempfile.TemporaryDirectory(prefix="kevra2-e2e-") as temp:
        return run_batch(Path(temp), chosen, profile, runner, program)


def run_batch(root: Path, chosen, profile: Profile, runner, program: Path) -> int:
    archives = root / "A"
    archives.mkdir()
    scratch = root / "S"
    jobs, checks = [], []
    failed = 0
    for name, case in chosen:
        archive = b""
        archive_name = f"{name}.{case.ext}"
        if case.archive is not None:
            work = scratch / name
            work.mkdir(parents=True)
            try:
                archive = case.archive(work)
            except Exception as error:  # a missing tool or a generator fault: this case only
                failed += 1
                print(f"FAIL {case.name} [{name}]: fixture could not be built: {error!r}")
                continue
            (archives / archive_name).write_bytes(archive)
        try:
            stdout, status, tree, premade, cwd = expectation(case, profile, archive)
        except Exception as error:  # an oracle that failed: this case only
            failed += 1
            print(f"FAIL {case.name} [{name}]: expectation could not be made: {error!r}")
            continue
        up = "../" * (2 + len([part for part in cwd.split("/") if part]))
        archive_arg = f"{up}A/{archive_name}" if case.self_name is None else case.self_name
        job = Job(name, [archive_arg if arg == ARCHIVE else arg for arg in case.args], case.file_size_limit, cwd)
        directory = working_dir(root, job)
        directory.mkdir(parents=True)
        write_tree(directory, premade)
        if case.self_name is not None:
            (directory / case.self_name).write_bytes(archive)
        jobs.append(job)
        checks.append((case, stdout, status, fold(tree) if profile.fold_case else tree))

    outcomes = runner.run_jobs(program, root, jobs) if jobs else []

    for job, (case, stdout, status, tree), outcome in zip(jobs, checks, outcomes):
        if stdout is BANNER:
            problems = banner_problems(outcome.stdout, profile)
        elif stdout is SOME_MESSAGES or stdout is DAMAGE_MESSAGES:
            problems = messages_problems(outcome.stdout, profile, damage=stdout is DAMAGE_MESSAGES)
        else:
            problems = stdout_problem(expected_stdout(stdout, profile), outcome.stdout)
        if outcome.status != status:
            problems.append(f"status: expected {status}, got {outcome.status}")
        # The one rule scripts rely on, over every case: the status is 0
        # exactly when nothing was printed.
        if (outcome.status == 0) != (outcome.stdout == b""):
            problems.append(f"status {outcome.status} with {len(outcome.stdout)} bytes printed")
        problems += tree_problems(tree, snapshot(working_dir(root, job), profile.fold_case), case.whole_entries)
        if profile.keeps_file_times:
            for path, seconds in case.mtimes.items():
                got = int(os.stat(working_dir(root, job) / path).st_mtime)
                if got != seconds:
                    problems.append(f"{path!r}: modification time {got}, expected {seconds}")
        if problems:
            failed += 1
            print(f"FAIL {case.name} [{job.name}]: " + "; ".join(problems))
    print(f"{len(chosen) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
