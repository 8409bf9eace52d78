#!/usr/bin/env python3
"""Times kevra2 on the formats it reads through their libraries (xz, zstd,
bzip2) against GNU tar (`tar xJf`, `tar --zstd -xf`, `tar xjf`) and bsdtar,
side by side in one run, and prints ratios with the goals checked.

    formats_bench.py --kevra2 PROGRAM --scratch DIR [--runs N] [--tar TAR]

The archives are made once, from the generated corpus's tar
(DIR/corpus.tar, bench/make_corpus.py) unless --tar names another, and kept
in DIR beside it (made again when the tar is newer):
  xz -6          one block (what `xz` writes by default): decoded on one thread
  xz -6 -T0      blocks of 24 MiB with their sizes (what `xz -T0` writes):
                 kevra2 decodes them on as many threads as it may use
  xz -9          the 64 MiB dictionary, the largest kevra2 takes
  zstd -3        zstd's default
  zstd --long=27 the 128 MiB window, the largest kevra2 takes
  bzip2 -9       lbzip2 makes it (the same format as bzip2's; bzip2 itself
                 takes minutes); one stream of 900 KB blocks
The timing is bench.py's: medians of --runs rounds, the commands of a
round one after another, each extraction in a fresh directory, GNU time's
peak RSS; kevra2's tree is first checked against GNU tar's on each archive.
"""
import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Case, cpu_model, measure  # noqa: E402

# label, file suffix, compressor command (reads the tar on standard input),
# GNU tar's options for it
FORMATS = [
    ("xz -6", "6.xz", ["xz", "-6", "-T1"], ["xJf"]),
    ("xz -6 -T0", "6t.xz", ["xz", "-6", "-T0"], ["xJf"]),
    ("xz -9", "9.xz", ["xz", "-9", "-T1"], ["xJf"]),
    ("zstd -3", "3.zst", ["zstd", "-q", "-3"], ["--zstd", "-xf"]),
    ("zstd --long=27", "l27.zst", ["zstd", "-q", "-3", "--long=27"], ["--zstd", "-xf"]),
    ("bzip2 -9", "9.bz2", ["lbzip2", "-9"], ["xjf"]),
]


def make_archive(tar, path, compressor):
    if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(tar):
        return
    with open(tar, "rb") as source, open(path + ".part", "wb") as out:
        subprocess.run(compressor + ["-c"], stdin=source, stdout=out, check=True)
    os.rename(path + ".part", path)


def check_output_matches(kevra2, archive, tar_options, scratch):
    """kevra2's tree must equal GNU tar's; a fast wrong answer is no result."""
    ours = os.path.join(scratch, "check-kevra2")
    theirs = os.path.join(scratch, "check-tar")
    for directory in (ours, theirs):
        subprocess.run(["rm", "-rf", directory], check=True)
        os.mkdir(directory)
    subprocess.run([kevra2, archive], cwd=ours, check=True)
    subprocess.run(["tar"] + tar_options + [archive], cwd=theirs, check=True)
    subprocess.run(["diff", "-r", "-q", ours, theirs], check=True)
    subprocess.run(["rm", "-rf", ours, theirs], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kevra2", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tar", help="the tar to compress (default: SCRATCH/corpus.tar)")
    args = parser.parse_args()
    kevra2 = os.path.abspath(args.kevra2)
    tar = args.tar or os.path.join(args.scratch, "corpus.tar")
    stem = os.path.join(args.scratch, os.path.basename(tar))

    groups = []
    for label, suffix, compressor, tar_options in FORMATS:
        archive = "%s.%s" % (stem, suffix)
        make_archive(tar, archive, compressor)
        check_output_matches(kevra2, archive, tar_options, args.scratch)
        groups.append((label, archive, [
            Case("k2", "kevra2", [kevra2, archive], True),
            Case("tar", "tar " + " ".join(tar_options), ["tar"] + tar_options + [archive], True),
            Case("bsd", "bsdtar xf", ["bsdtar", "xf", archive], True),
        ]))

    load_before = open("/proc/loadavg").read().split()[:3]
    measure([case for _, _, cases in groups for case in cases], args.scratch, args.runs)
    load_after = open("/proc/loadavg").read().split()[:3]

    print("kevra2 formats benchmark: %s" % time.strftime("%Y-%m-%d %H:%M"))
    print("machine: %s, %d cores usable (of %d)" % (cpu_model(), len(os.sched_getaffinity(0)), os.cpu_count()))
    print("load average before/after: %s / %s" % (" ".join(load_before), " ".join(load_after)))
    print("%s: %.1f MB; medians of %d runs\n" % (os.path.basename(tar), os.path.getsize(tar) / 1e6, args.runs))
    print("  %-16s %-16s %10s %8s %8s %9s   %s" % ("format", "", "archive MB", "wall s", "cpu s", "rss KiB",
                                                 "kevra2 / this: wall  cpu"))
    verdicts = []
    for label, archive, cases in groups:
        reference = cases[0]
        for case in cases:
            wall, cpu, rss = case.median(0), case.median(1), case.median(2)
            ratios = ""
            if case is not reference:
                ratios = "%26.2fx %5.2fx" % (wall and reference.median(0) / wall, cpu and reference.median(1) / cpu)
            print("  %-16s %-16s %10.1f %8.3f %8.3f %9d %s" % (
                label if case is reference else "", case.label, os.path.getsize(archive) / 1e6, wall, cpu, rss,
                ratios))
        gnu = cases[1].median(0)
        ratio = reference.median(0) / gnu
        verdicts.append("  %-40s %6.2f  (<= 1.00)  %s" % ("%s: kevra2 wall / GNU tar's" % label, ratio,
                                                          "met" if ratio <= 1.0 else "NOT met"))
    print("\ngoals (ratios of medians of this run)")
    for line in verdicts:
        print(line)


if __name__ == "__main__":
    main()
