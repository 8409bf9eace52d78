"""Runs the host program directly, one process per job."""
import os
import resource
import signal
import subprocess
from pathlib import Path
from typing import List

from .common import JOB_TIMEOUT, Job, Outcome, working_dir


# The two fatal conditions end the process with exit(2) in the middle of a
# deflate block, leaving that block's tables to the process exit. In a
# sanitizer build LeakSanitizer would report them on standard error, which
# the suite forbids; leaks are checked by the unit tests instead.
ENVIRONMENT = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""))


def limit_file_size(limit):
    """In the child: writes past `limit` bytes of a file fail, as on a full
    disk (with EFBIG; the signal that would come with it is ignored)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def run_jobs(program: Path, root: Path, jobs: List[Job]) -> List[Outcome]:
    outcomes = []
    for job in jobs:
        limits = limit_file_size(job.file_size_limit) if job.file_size_limit is not None else None
        done = subprocess.run([str(program)] + job.args, cwd=working_dir(root, job),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limits,
                              stdin=subprocess.DEVNULL, timeout=JOB_TIMEOUT, env=ENVIRONMENT)
        if done.stderr:
            raise AssertionError(f"{job.name}: the program wrote to standard error: {done.stderr!r}")
        outcomes.append(Outcome(done.stdout, done.returncode & 0xFF))
    return outcomes
