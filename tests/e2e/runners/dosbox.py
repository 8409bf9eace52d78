"""Runs the DOS program under DOSBox, every job of a batch in one start.

A DOSBox start costs about a second, so the runner writes one batch file,
RUN.BAT, that runs all jobs in turn, and starts DOSBox once, headless, with
root mounted as drive C:. For each job RUN.BAT does

    CD \\W\\<job>
    \\KEVRA2.EXE <arguments> > \\R\\<job>.OUT
    CALL \\STATUS.BAT \\R\\<job>.ST

and ends with EXIT, which closes DOSBox. DOS batch files cannot print a
return code; STATUS.BAT finds it with a descending chain of "IF ERRORLEVEL
n" tests (each true for every code of n or more, so the first that holds is
the code) and writes the number into the file it is given.

What a caller sees of DOSBox:
  - the program is copied into root as KEVRA2.EXE (8.3 name; DOS programs
    cannot learn their own name this way, the program calls itself KEVRA2);
    root also gets RUN.BAT, STATUS.BAT and R/ (outputs), outside the job
    directories;
  - arguments are given in DOS form, '/' turned into '\\', upper case is not
    needed (DOS upper-cases names itself); the DOS command tail holds at
    most 126 characters;
  - standard output is the program's bytes unchanged, lines ending in
    "\\r\\n";
  - names: DOS upper-cases every name it is given, and DOSBox creates files
    and directories on the host under those upper-case names (an existing
    host entry is matched whatever its case and keeps its name);
  - DOSBox caches directory listings of the mounted host directory: what
    the host adds there while DOSBox runs may stay unseen. So everything is
    staged before the start, and nothing is read back until DOSBox is gone;
  - a job that hangs: DOSBox is stopped when no job has finished for
    JOB_TIMEOUT seconds, and the runner reports the job it was stuck in.
"""
import os
import subprocess
import tempfile
import time
from pathlib import Path
from typing import List

from .common import JOB_TIMEOUT, Job, Outcome, working_dir

PROGRAM_NAME = "KEVRA2.EXE"
OUTPUT_DIR = "R"

# Settled DOSBox options: fastest CPU emulation, no sound devices, no
# expanded or extended memory managers (a real-mode program uses neither and
# they only cost conventional memory).
DOSBOX_CONF = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cputype=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[dos]
xms=false
ems=false
umb=false
[autoexec]
"""

# Seconds between looks at the status files while DOSBox runs.
POLL_INTERVAL = 0.2


def dos_path(argument: str) -> str:
    return argument.replace("/", "\\")


def status_batch() -> str:
    """STATUS.BAT <file>: writes the current ERRORLEVEL (0..255) into file."""
    lines = [f"IF ERRORLEVEL {n} GOTO L{n}" for n in range(255, 0, -1)]
    lines += ["ECHO 0 >%1", "GOTO END"]
    for n in range(255, 0, -1):
        lines += [f":L{n}", f"ECHO {n} >%1", "GOTO END"]
    lines.append(":END")
    return "\r\n".join(lines) + "\r\n"


def run_batch(jobs: List[Job]) -> str:
    lines = ["@ECHO OFF"]
    for job in jobs:
        if job.subdir:
            raise ValueError(f"{job.name}: DOS paths are too short to run it in a subdirectory")
        command = " ".join([f"\\{PROGRAM_NAME}"] + [dos_path(a) for a in job.args])
        if len(command) - len(PROGRAM_NAME) - 1 > 126:
            raise ValueError(f"{job.name}: the arguments exceed the DOS command tail")
        lines += [f"CD \\W\\{job.name}",
                  f"{command} > \\{OUTPUT_DIR}\\{job.name}.OUT",
                  f"CALL \\STATUS.BAT \\{OUTPUT_DIR}\\{job.name}.ST"]
    lines += ["CD \\", "EXIT"]
    return "\r\n".join(lines) + "\r\n"


def write_dos_text(path: Path, text: str) -> None:
    path.write_bytes(text.encode("ascii"))


def finished_jobs(outputs: Path, jobs: List[Job]) -> int:
    return sum(1 for job in jobs if (outputs / f"{job.name}.ST").exists())


def run_jobs(program: Path, root: Path, jobs: List[Job]) -> List[Outcome]:
    if not jobs:
        return []
    outputs = root / OUTPUT_DIR
    outputs.mkdir(exist_ok=True)
    for job in jobs:
        working_dir(root, job).mkdir(parents=True, exist_ok=True)
        for stale in (outputs / f"{job.name}.OUT", outputs / f"{job.name}.ST"):
            stale.unlink(missing_ok=True)
    (root / PROGRAM_NAME).write_bytes(Path(program).read_bytes())
    write_dos_text(root / "STATUS.BAT", status_batch())
    write_dos_text(root / "RUN.BAT", run_batch(jobs))

    with tempfile.TemporaryDirectory(prefix="kevra2-dosbox-") as home:
        conf = Path(home) / "dosbox.conf"
        conf.write_text(DOSBOX_CONF)
        env = dict(os.environ)
        env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        env.pop("DISPLAY", None)
        command = ["dosbox", "-conf", str(conf), "-c", f"mount c \"{root.resolve()}\"",
                   "-c", "c:", "-c", "RUN.BAT"]
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   cwd=home)
        # The reference point moves on each time a job finishes, so the
        # limit applies to every job alone however long the batch is.
        try:
            done, last_progress = 0, time.monotonic()
            while process.poll() is None:
                time.sleep(POLL_INTERVAL)
                now_done = finished_jobs(outputs, jobs)
                if now_done != done:
                    done, last_progress = now_done, time.monotonic()
                elif time.monotonic() - last_progress > JOB_TIMEOUT:
                    stuck = jobs[min(now_done, len(jobs) - 1)].name
                    raise TimeoutError(f"{stuck}: no result after {JOB_TIMEOUT} s under DOSBox")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    outcomes = []
    for job in jobs:
        status_file = outputs / f"{job.name}.ST"
        if not status_file.exists():
            raise AssertionError(f"{job.name}: DOSBox ended without running this job")
        outcomes.append(Outcome((outputs / f"{job.name}.OUT").read_bytes(),
                                int(status_file.read_text().split()[0])))
    return outcomes
