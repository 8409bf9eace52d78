#!/usr/bin/env python3
"""Times kevra2 against the usual extractors on one corpus and prints ratios.

Every figure is the median over --runs runs, taken in the same invocation,
and every comparison is a ratio of two medians of that invocation, so a
slower or busier machine moves both sides alike. The commands of a round are
run one after another (round-robin), so that a burst of load elsewhere hits
every command, not one. Each extraction starts in a fresh empty directory on
the scratch file system; making and removing it is outside the timing.

Each command runs under GNU time (/usr/bin/time), with no shell unless it
is a pipeline. `tar xzf` waits for the gzip it starts and the shell waits
for every process of a pipeline, so their CPU times are counted as the
children's times, as GNU time counts them. Per run:
  wall   elapsed time around the process (perf_counter);
  cpu    user + system time of the process and all it waited for (wait4);
  rss    peak resident set size of the largest of those processes (GNU
         time's %M; it cannot go below GNU time's own ~1 MiB, which the
         process holds between fork and exec).
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time


def run_once(command, cwd, rss_file):
    """Runs argv `command` in `cwd`, output discarded; returns (wall s, cpu s, peak rss KiB)."""
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + command
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("command failed: %s\n%s" % (" ".join(command), errors.decode(errors="replace")))
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss


class Case:
    def __init__(self, key, label, command, extracts):
        self.key, self.label, self.command, self.extracts = key, label, command, extracts
        self.samples = []

    def median(self, field):
        return statistics.median(sample[field] for sample in self.samples)


def measure(cases, scratch, runs):
    work = os.path.join(scratch, "out")
    for round_number in range(runs + 1):   # round 0 warms the page cache
        for case in cases:
            cwd = scratch
            if case.extracts:
                shutil.rmtree(work, ignore_errors=True)
                os.mkdir(work)
                cwd = work
            sample = run_once(case.command, cwd, os.path.join(scratch, "rss.txt"))
            if round_number > 0:
                case.samples.append(sample)
    shutil.rmtree(work, ignore_errors=True)


def check_output_matches(kevra2, archive, scratch):
    """kevra2's tree must equal GNU tar's; a fast wrong answer is no result."""
    ours = os.path.join(scratch, "check-kevra2")
    theirs = os.path.join(scratch, "check-tar")
    for directory in (ours, theirs):
        shutil.rmtree(directory, ignore_errors=True)
        os.mkdir(directory)
    subprocess.run([kevra2, archive], cwd=ours, check=True)
    subprocess.run(["tar", "xf", archive], cwd=theirs, check=True)
    subprocess.run(["diff", "-r", "-q", ours, theirs], check=True)
    for directory in (ours, theirs):
        shutil.rmtree(directory)


def cpu_model():
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kevra2", required=True)
    parser.add_argument("--bench", required=True, help="the decode-only program")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    scratch = args.scratch
    kevra2 = os.path.abspath(args.kevra2)
    bench = os.path.abspath(args.bench)
    tgz = os.path.join(scratch, "corpus.tar.gz")
    tar = os.path.join(scratch, "corpus.tar")

    check_output_matches(kevra2, tgz, scratch)
    check_output_matches(kevra2, tar, scratch)

    gz = [
        Case("k2", "kevra2", [kevra2, tgz], True),
        Case("tar", "tar xzf", ["tar", "xzf", tgz], True),
        Case("bsd", "bsdtar xf", ["bsdtar", "xf", tgz], True),
        Case("bb", "busybox tar xzf", ["busybox", "tar", "xzf", tgz], True),
        Case("pipe", "gzip -dc | tar xf -", ["sh", "-c", "gzip -dc '%s' | tar xf -" % tgz], True),
    ]
    plain = [
        Case("k2", "kevra2", [kevra2, tar], True),
        Case("tar", "tar xf", ["tar", "xf", tar], True),
    ]
    decode = [
        Case("k2", "kevra2 decoder", [bench, "decode", tgz], False),
        Case("gzip", "gzip -dc", ["gzip", "-dc", tgz], False),
        Case("pigz", "pigz -dc", ["pigz", "-dc", tgz], False),
    ]
    load_before = open("/proc/loadavg").read().split()[:3]
    measure(gz + plain + decode, scratch, args.runs)
    crc_rates = []
    for _ in range(args.runs):
        output = subprocess.run([bench, "crc", tar, "2"], capture_output=True, text=True, check=True).stdout
        crc_rates.append(float(output.split()[-1]))
    load_after = open("/proc/loadavg").read().split()[:3]

    tar_size = os.path.getsize(tar)
    print("kevra2 benchmark: %s" % time.strftime("%Y-%m-%d %H:%M"))
    print("machine: %s, nproc %d, %s" % (cpu_model(), os.cpu_count(), platform.platform()))
    print("load average before/after: %s / %s" % (" ".join(load_before), " ".join(load_after)))
    print("corpus: %.1f MB tar, %.1f MB tar.gz (gzip -6); medians of %d runs\n"
          % (tar_size / 1e6, os.path.getsize(tgz) / 1e6, args.runs))

    def table(title, cases):
        reference = cases[0]
        print(title)
        print("  %-22s %8s %8s %9s   %s" % ("", "wall s", "cpu s", "rss KiB", "kevra2 / this: wall  cpu   rss"))
        for case in cases:
            wall, cpu, rss = case.median(0), case.median(1), case.median(2)
            ratios = ""
            if case is not reference:
                ratios = "%29.2fx %5.2fx %5.2fx" % (reference.median(0) / wall, reference.median(1) / cpu,
                                                    reference.median(2) / rss)
            print("  %-22s %8.3f %8.3f %9d %s" % (case.label, wall, cpu, rss, ratios))
        print()

    table(".tar.gz extraction", gz)
    table(".tar extraction", plain)
    print("decode only (.tar.gz to nothing)")
    reference = decode[0]
    for case in decode:
        wall = case.median(0)
        rate = tar_size / wall / 1e6
        ratio = "" if case is reference else "   kevra2 is %.2fx as fast" % (wall / reference.median(0))
        print("  %-22s %8.3f s wall %8.3f s cpu %8.1f MB/s%s" % (case.label, wall, case.median(1), rate, ratio))
    print("\nCRC-32 (2048-byte calls, in memory): %.0f MB/s median (min %.0f, max %.0f)"
          % (statistics.median(crc_rates), min(crc_rates), max(crc_rates)))


if __name__ == "__main__":
    main()
