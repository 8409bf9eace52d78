"""Runs the Windows program under wine, several jobs at a time.

The wine prefix is made once, next to the program in the build tree (or
where KEVRA2_WINEPREFIX points), and reused by every later batch. One
wineserver is started for the batch and kept alive a while after its last
client, so each job costs a process start, not a server start. Jobs run in
parallel: each has its own working directory and the server serialises what
little they share. A lock file keeps concurrent batches from making the
prefix twice or starting the server side by side.

The first wine process of a server also starts wine's background services
(services.exe, winedevice.exe, ...), which inherit its standard handles and
live as long as the server. A job's output therefore goes to temporary
files, not pipes: a pipe would stay open in those services and a read to
its end would wait for the server to exit. A warm-up run with no handles at
all starts the services before the first job, which also keeps their cost
out of the jobs.

Windows specifics a caller sees:
  - arguments are given in Windows form, '/' turned into '\\';
  - standard output is the program's bytes unchanged, so its lines end in
    "\\r\\n" (the run-time writes stdout in text mode);
  - the status is the low 8 bits of the Windows exit code, as wine passes
    it on: a program that returns -1 (exit code 0xFFFFFFFF) gives 255;
  - names: what the program creates appears on the host under the UTF-8
    form of its Windows (UTF-16) name.
"""
import fcntl
import os
import shutil
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Dict, List

from .common import JOB_TIMEOUT, Job, Outcome, working_dir

# Seconds the wineserver stays up after its last client leaves: long enough
# to bridge the gaps between jobs and batches, short enough not to linger.
SERVER_LINGER = 60

# Seconds that making a fresh prefix (wineboot) may take.
PREFIX_TIMEOUT = 300

# Made inside the prefix once wineboot has finished, so that a prefix left
# half-made by an interrupted run is recognised and made again.
READY_MARKER = "kevra2-prefix-ready"

# Parallel jobs; wine processes are mostly start-up, so a few per CPU help.
MAX_PARALLEL = max(2, min(16, 2 * (os.cpu_count() or 1)))


def prefix_path(program: Path) -> Path:
    override = os.environ.get("KEVRA2_WINEPREFIX")
    if override:
        return Path(override)
    return program.resolve().parent / "wineprefix"


def wine_environment(prefix: Path) -> Dict[str, str]:
    env = dict(os.environ)
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = "-all"
    # wine stores a Windows name on the host in the character set of the
    # host's locale, and one without a character set (C, POSIX) cannot hold
    # a name outside ASCII at all. With a UTF-8 locale every name the
    # program makes appears on the host as its UTF-8 bytes.
    env["LC_ALL"] = "C.UTF-8"
    # No display: wine must not try to open windows or dialogs.
    env["DISPLAY"] = ""
    env.pop("WAYLAND_DISPLAY", None)
    # wineboot would otherwise offer to install Mono and Gecko; a console
    # program needs neither.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def make_prefix(prefix: Path, env: Dict[str, str]) -> None:
    """Makes the prefix unless a finished one is there."""
    if (prefix / READY_MARKER).exists():
        return
    if prefix.exists():
        shutil.rmtree(prefix)
    quiet(["wineboot", "-i"], env, PREFIX_TIMEOUT, check=True)
    # wineboot returns before the server has written the registry out.
    quiet(["wineserver", "-w"], env, PREFIX_TIMEOUT, check=True)
    (prefix / READY_MARKER).write_text("")


def start_server(program: Path, env: Dict[str, str]) -> None:
    # The server puts itself in the background; when one runs for the prefix
    # already, this one exits at once with a nonzero status, which is fine.
    quiet(["wineserver", f"-p{SERVER_LINGER}"], env, JOB_TIMEOUT)
    # The program without arguments prints its banner and ends; the run
    # starts the background services, with no handle of ours to inherit.
    quiet(["wine", str(program)], env, JOB_TIMEOUT)


def quiet(command: List[str], env: Dict[str, str], timeout: int, check: bool = False) -> None:
    subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=check)


def prepare(program: Path, prefix: Path, env: Dict[str, str]) -> None:
    prefix.parent.mkdir(parents=True, exist_ok=True)
    with open(prefix.parent / (prefix.name + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        make_prefix(prefix, env)
        start_server(program, env)


def windows_argument(arg: str) -> str:
    return arg.replace("/", "\\")


def run_one(program: Path, root: Path, job: Job, env: Dict[str, str]) -> Outcome:
    command = ["wine", str(program)] + [windows_argument(a) for a in job.args]
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, cwd=working_dir(root, job), env=env,
                              stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                              timeout=JOB_TIMEOUT)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if stderr:
        raise AssertionError(f"{job.name}: the program or wine wrote to standard error: {stderr!r}")
    return Outcome(stdout, done.returncode & 0xFF)


def run_jobs(program: Path, root: Path, jobs: List[Job]) -> List[Outcome]:
    if not jobs:
        return []
    program = Path(program).resolve()
    prefix = prefix_path(program)
    env = wine_environment(prefix)
    prepare(program, prefix, env)
    with ThreadPoolExecutor(max_workers=min(MAX_PARALLEL, len(jobs))) as pool:
        return list(pool.map(lambda job: run_one(program, root, job, env), jobs))
