#!/usr/bin/env python3
"""Times kevra2 against the usual extractors and the fastest gzip decoders on
three cases (the generated corpus, a tar of real installed files, and that
tar as the one big file of a .tar.gz) and prints ratios, with the
performance targets checked.

Every figure is the median over --runs runs, taken in the same invocation,
and every comparison is a ratio of two medians of that invocation, so a
slower or busier machine moves both sides alike. The commands of a round are
run one after another (round-robin), so that a burst of load elsewhere hits
every command, not one. Each extraction starts in a fresh empty directory on
the scratch file system; making and removing it is outside the timing.

Each command runs under GNU time (/usr/bin/time), with no shell unless it
has a pipe or a redirection. `tar xzf` waits for the gzip it starts and the
shell waits for every process of a pipeline, so their CPU times are
counted as the children's times, as GNU time counts them; a process's own
CPU time counts all its threads (kevra2 runs up to three). Decode-only rows are
whole processes too, their output going to /dev/null (the decode bench
discards its own). Per run:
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


def single_file_archive(scratch, tar):
    """A .tar.gz of one big file (the real-files tar itself, as big.bin):
    the case of decoding plus big writes."""
    path = os.path.join(scratch, "single.tar.gz")
    if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(tar):
        subprocess.run(["tar", "cf", os.path.join(scratch, "single.tar"), "-C", scratch,
                        "--transform", "s/.*/big.bin/", os.path.basename(tar)], check=True)
        with open(path + ".part", "wb") as gz:
            subprocess.run(["gzip", "-6", "-n", "-c", os.path.join(scratch, "single.tar")], stdout=gz, check=True)
        os.rename(path + ".part", path)
        os.remove(os.path.join(scratch, "single.tar"))
    return path


DECODE_KINDS = ("headers", "man", "libs")   # bench/make_decode_corpus.py
DECODE_LEVELS = ("6", "9", "12")
TEXT_KINDS = ("headers", "man")


def decode_corpus_cases(bench, scratch, pin):
    """The decode-only rows of the decode corpus: for each kind and level,
    kevra2's decode bench against igzip and libdeflate, all on the
    processors `pin` names (taskset -c) when it is given."""
    prefix = ["taskset", "-c", pin] if pin else []
    rows = []
    for kind in DECODE_KINDS:
        decoded = os.path.getsize(os.path.join(scratch, "decode-%s.tar" % kind))
        for level in DECODE_LEVELS:
            tgz = os.path.join(scratch, "decode-%s-%s.tar.gz" % (kind, level))
            rows.append((kind, level, tgz, decoded, [
                Case("k2", "kevra2 decode bench", prefix + [bench, "decode", tgz], False),
                Case("igzip", "igzip -d -c", prefix + ["sh", "-c", "igzip -d -c '%s' > /dev/null" % tgz], False),
                Case("libdeflate", "libdeflate-gunzip -c",
                     prefix + ["sh", "-c", "libdeflate-gunzip -c '%s' > /dev/null" % tgz], False),
            ]))
    return rows


def decode_cases(bench, tgz):
    return [
        Case("k2", "kevra2 decode bench", [bench, "decode", tgz], False),
        Case("gzip", "gzip -dc", ["sh", "-c", "gzip -dc '%s' > /dev/null" % tgz], False),
        Case("pigz", "pigz -dc", ["sh", "-c", "pigz -dc '%s' > /dev/null" % tgz], False),
        Case("libdeflate", "libdeflate-gunzip -c", ["sh", "-c", "libdeflate-gunzip -c '%s' > /dev/null" % tgz], False),
        Case("igzip", "igzip -d -c", ["sh", "-c", "igzip -d -c '%s' > /dev/null" % tgz], False),
    ]


def corpus_cases(kevra2, bench, scratch, stem):
    """The cases of one corpus: `corpus` and `real` extract a .tar.gz and a
    .tar of many files, `single` a .tar.gz of one big file."""
    if stem == "single":
        tgz = single_file_archive(scratch, os.path.join(scratch, "real.tar"))
        return tgz, None, {
            "single": [
                Case("k2", "kevra2", [kevra2, tgz], True),
                Case("igzip", "igzip -d -c > FILE", ["sh", "-c", "igzip -d -c '%s' > big.bin" % tgz], True),
                Case("libdeflate", "libdeflate-gunzip -c > FILE",
                     ["sh", "-c", "libdeflate-gunzip -c '%s' > big.bin" % tgz], True),
            ],
            "decode": decode_cases(bench, tgz),
        }
    tgz = os.path.join(scratch, stem + ".tar.gz")
    tar = os.path.join(scratch, stem + ".tar")
    return tgz, tar, {
        "gz": [
            Case("k2", "kevra2", [kevra2, tgz], True),
            Case("tar", "tar xzf", ["tar", "xzf", tgz], True),
            Case("bsd", "bsdtar xf", ["bsdtar", "xf", tgz], True),
            Case("bb", "busybox tar xzf", ["busybox", "tar", "xzf", tgz], True),
            Case("pipe", "gzip -dc | tar xf -", ["sh", "-c", "gzip -dc '%s' | tar xf -" % tgz], True),
        ],
        "plain": [
            Case("k2", "kevra2", [kevra2, tar], True),
            Case("tar", "tar xf", ["tar", "xf", tar], True),
        ],
        "decode": decode_cases(bench, tgz),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kevra2", required=True)
    parser.add_argument("--bench", required=True, help="the decode-only program")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--corpora", default="corpus,real,single,decode",
                        help="comma-separated: corpus (generated), real, single (the real tar as one file), "
                             "decode (decode only: headers, man text, libraries at three levels)")
    parser.add_argument("--decode-runs", type=int, default=7, help="runs of each decode corpus row")
    parser.add_argument("--pin", default="", help="processors for the decode corpus rows (taskset -c), e.g. 12,13")
    args = parser.parse_args()

    scratch = args.scratch
    kevra2 = os.path.abspath(args.kevra2)
    bench = os.path.abspath(args.bench)
    corpora = []
    decode_rows = []
    for stem in args.corpora.split(","):
        if stem == "decode":
            decode_rows = decode_corpus_cases(bench, scratch, args.pin)
            for _, _, tgz, _, _ in decode_rows:
                subprocess.run([bench, "decode", tgz], stdout=subprocess.DEVNULL, check=True)
            continue
        tgz, tar, cases = corpus_cases(kevra2, bench, scratch, stem)
        check_output_matches(kevra2, tgz, scratch)
        if tar is not None:
            check_output_matches(kevra2, tar, scratch)
        corpora.append((stem, tgz, tar, cases))

    load_before = open("/proc/loadavg").read().split()[:3]
    for stem, tgz, tar, cases in corpora:
        measure([case for group in cases.values() for case in group], scratch, args.runs)
    for _, _, _, _, cases in decode_rows:
        measure(cases, scratch, args.decode_runs)
    crc_rates = []
    crc_source = os.path.join(scratch, "decode-headers.tar") if decode_rows else corpora[0][2] or corpora[0][1]
    for _ in range(args.runs):
        output = subprocess.run([bench, "crc", crc_source, "2"], capture_output=True, text=True,
                                check=True).stdout
        crc_rates.append(float(output.split()[-1]))
    load_after = open("/proc/loadavg").read().split()[:3]

    print("kevra2 benchmark: %s" % time.strftime("%Y-%m-%d %H:%M"))
    print("machine: %s, nproc %d, %s" % (cpu_model(), os.cpu_count(), platform.platform()))
    print("load average before/after: %s / %s" % (" ".join(load_before), " ".join(load_after)))
    print("medians of %d runs; kevra2 runs three threads on a .tar.gz (the decoder with the CRC-32; the"
          " extractor; the writer of small files), two on a .tar\n"
          % args.runs)

    def table(title, cases, size=None):
        """Wall, CPU and RSS per command, and kevra2's ratios to each; with
        `size` (the bytes decoded), the throughput too."""
        reference = cases[0]
        print(title)
        print("  %-28s %8s %8s %9s%s   %s" % ("", "wall s", "cpu s", "rss KiB", "     MB/s" if size else "",
                                           "kevra2 / this: wall  cpu   rss"))
        for case in cases:
            wall, cpu, rss = case.median(0), case.median(1), case.median(2)
            rate = " %8.1f" % (size / wall / 1e6) if size else ""
            ratios = ""
            if case is not reference:
                ratios = "%29.2fx %5.2fx %5.2fx" % (reference.median(0) / wall, reference.median(1) / cpu,
                                                    reference.median(2) / rss)
            print("  %-28s %8.3f %8.3f %9d%s %s" % (case.label, wall, cpu, rss, rate, ratios))
        print()

    verdicts = []

    def target(text, value, limit, at_most=True):
        met = value <= limit if at_most else value >= limit
        verdicts.append("  %-58s %6.2f  (%s %.2f)  %s" % (text, value, "<=" if at_most else ">=", limit,
                                                          "met" if met else "NOT met"))

    for stem, tgz, tar, cases in corpora:
        if stem == "single":
            decoded = os.path.getsize(os.path.join(scratch, "real.tar")) + 2048
            print("== one big file: the real-files tar as the one entry of a .tar.gz, %.1f MB, %.1f MB gzip -6"
                  % (decoded / 1e6, os.path.getsize(tgz) / 1e6))
        elif stem == "real":
            decoded = os.path.getsize(tar)
            info = os.path.join(scratch, "real.info")
            described = open(info).read().strip() if os.path.exists(info) else "real files"
            print("== %s (gzip -6)" % described)
        else:
            decoded = os.path.getsize(tar)
            print("== generated corpus (bench/make_corpus.py): %.1f MB tar, %.1f MB tar.gz (gzip -6)"
                  % (decoded / 1e6, os.path.getsize(tgz) / 1e6))
        print()
        dec = {c.key: c for c in cases["decode"]}
        if stem == "single":
            table("extraction of the one file", cases["single"], decoded)
        else:
            table(".tar.gz extraction", cases["gz"])
            table(".tar extraction", cases["plain"])
        table("decode only (.tar.gz to nothing)", cases["decode"], decoded)

        target("%s: decode throughput / igzip's" % stem, dec["igzip"].median(0) / dec["k2"].median(0), 1.1, False)
        if stem == "single":
            single = {c.key: c for c in cases["single"]}
            target("%s: .tgz wall / igzip -d -c > FILE" % stem,
                   single["k2"].median(0) / single["igzip"].median(0), 0.9)
            target("%s: peak RSS MiB" % stem, single["k2"].median(2) / 1024.0, 2.0)
            continue
        by = {c.key: c for c in cases["gz"]}
        plain = {c.key: c for c in cases["plain"]}
        k2 = by["k2"]
        target("%s: .tgz wall / own .tar wall" % stem, k2.median(0) / plain["k2"].median(0), 1.15)
        target("%s: .tgz wall / tar xzf" % stem, k2.median(0) / by["tar"].median(0), 0.5)
        target("%s: .tgz wall / bsdtar xf" % stem, k2.median(0) / by["bsd"].median(0), 0.45)
        target("%s: .tgz cpu / tar xzf" % stem, k2.median(1) / by["tar"].median(1), 0.55)
        target("%s: .tar wall / tar xf" % stem, plain["k2"].median(0) / plain["tar"].median(0), 0.8)
        target("%s: peak RSS MiB (.tgz)" % stem, k2.median(2) / 1024.0, 2.0)

    if decode_rows:
        print("== decode corpus (bench/make_decode_corpus.py): decode only, whole processes, %d runs each%s"
              % (args.decode_runs, ", on processors " + args.pin if args.pin else ""))
        print("  throughput MB/s (of the tar), best and median; kevra2's throughput / the others'")
        print("  %-14s %9s %9s %9s %9s %9s %9s   %-13s %-13s" % (
            "", "kevra2", "", "igzip", "", "libdeflate", "", "/ igzip", "/ libdeflate"))
        print("  %-14s %9s %9s %9s %9s %9s %9s   %-13s %-13s" % (
            "", "best", "median", "best", "median", "best", "median", "best median", "best median"))
        for kind, level, tgz, decoded, cases in decode_rows:
            by = {c.key: c for c in cases}
            best = {k: min(sample[0] for sample in c.samples) for k, c in by.items()}
            median = {k: c.median(0) for k, c in by.items()}
            print("  %-14s %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f   %5.2fx %5.2fx %5.2fx %5.2fx" % (
                "%s -%s" % (kind, level),
                decoded / best["k2"] / 1e6, decoded / median["k2"] / 1e6,
                decoded / best["igzip"] / 1e6, decoded / median["igzip"] / 1e6,
                decoded / best["libdeflate"] / 1e6, decoded / median["libdeflate"] / 1e6,
                best["igzip"] / best["k2"], median["igzip"] / median["k2"],
                best["libdeflate"] / best["k2"], median["libdeflate"] / median["k2"]))
            limit = 1.10 if kind in TEXT_KINDS else 1.00
            target("decode %s -%s: throughput / igzip's (best of %d)" % (kind, level, args.decode_runs),
                   best["igzip"] / best["k2"], limit, False)
        print()

    print("CRC-32 (32768-byte calls, in memory): %.0f MB/s median (min %.0f, max %.0f)\n"
          % (statistics.median(crc_rates), min(crc_rates), max(crc_rates)))
    print("targets (ratios of medians of this run)")
    for line in verdicts:
        print(line)


if __name__ == "__main__":
    main()
