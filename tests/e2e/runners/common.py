"""What every end-to-end runner takes and gives back.

The harness lays out one root directory per batch:
    root/A/        the archives (8.3-safe upper-case names, e.g. C001.TGZ)
    root/W/<job>/  each job's working directory (the program runs inside it,
                   or inside the job's `subdir` of it; it may hold files made
                   beforehand)
A job's arguments name archives relative to its working directory with '/'
separators (e.g. '../../A/C001.TGZ'); a runner turns them into its target's
form. After run_jobs returns, each working directory holds what the program
left there.
"""
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional

# Seconds one run may take before it counts as a hang.
JOB_TIMEOUT = 60


@dataclass
class Job:
    name: str         # short id, 8.3-safe upper case: 'C001'
    args: List[str]   # the program's arguments
    file_size_limit: Optional[int] = None   # bytes a file may grow to (host only)
    subdir: str = ""  # '/'-separated: the program runs this far below root/W/<job>


@dataclass
class Outcome:
    stdout: bytes     # standard output exactly as the program wrote it
    status: int       # exit status as the operating system reports it (0..255)


def working_dir(root: Path, job: Job) -> Path:
    return root / "W" / job.name / job.subdir
