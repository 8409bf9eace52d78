"""Runs the host program directly, one process per job."""
import subprocess
from pathlib import Path
from typing import List

from .common import JOB_TIMEOUT, Job, Outcome, working_dir


def run_jobs(program: Path, root: Path, jobs: List[Job]) -> List[Outcome]:
    outcomes = []
    for job in jobs:
        done = subprocess.run([str(program)] + job.args, cwd=working_dir(root, job),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=JOB_TIMEOUT)
        if done.stderr:
            raise AssertionError(f"{job.name}: the program wrote to standard error: {done.stderr!r}")
        outcomes.append(Outcome(done.stdout, done.returncode & 0xFF))
    return outcomes
