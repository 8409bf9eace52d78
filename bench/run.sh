#!/bin/sh
# Benchmark: kevra2 against tar, bsdtar, busybox tar and the fastest gzip
# decoders, in four cases.
#
#   bench/run.sh            (RUNS=5 by default; KEVRA2_BENCH_DIR for the scratch dir;
#                            CORPORA=corpus, real, single, decode or formats, comma-separated,
#                            for some; DECODE_RUNS=7 runs of each decode row;
#                            BENCH_CPUS=12,13 runs the decode rows on those processors)
#
# Builds the host Release program with the host preset and the decode-only
# bench program, writes into a scratch directory outside the tree (kept
# between runs; rebuilt when its generator or its files change) a
# deterministic ~210 MB generated corpus (bench/make_corpus.py), a ~300 MB
# tar of real files installed on the machine (bench/make_real_corpus.py
# lists the directories; it prints the file count and size), that tar
# as the one big file of a .tar.gz, and the decode corpus
# (bench/make_decode_corpus.py: headers, man text and shared libraries,
# each at gzip -6, -9 and libdeflate-gzip -12), checks that kevra2
# extracts each exactly as GNU tar does, then prints wall time, CPU time
# and peak RSS medians side by side, with ratios and the targets, and the
# decode corpus's throughputs against igzip's and libdeflate's.
# The formats case (bench/formats_bench.py) times the release program on the generated corpus as
# .tar.xz (one block, many blocks, xz -9), .tar.zst (zstd -3, --long=27)
# and .tar.bz2 against GNU tar and bsdtar.
# Needs: cmake, a C++ compiler, python3, GNU time, tar, bsdtar, busybox,
# gzip, pigz, libdeflate-gunzip and libdeflate-gzip (libdeflate-tools),
# igzip (isal), taskset (util-linux) for BENCH_CPUS, xz, zstd, lbzip2.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
scratch=${KEVRA2_BENCH_DIR:-${TMPDIR:-/tmp}/kevra2-bench}
runs=${RUNS:-5}

cd "$root"
cmake --preset host >/dev/null
cmake --build --preset host --target kevra2 -j8 >/dev/null
cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target kevra2_bench -j8 >/dev/null

corpora=${CORPORA:-corpus,real,single,decode,formats}
case ",$corpora," in
  *,corpus,* | *,formats,*) python3 "$here/make_corpus.py" "$scratch" ;;
esac
case ",$corpora," in
  *,real,* | *,single,*) python3 "$here/make_real_corpus.py" "$scratch" ;;
esac
case ",$corpora," in
  *,decode,*) python3 "$here/make_decode_corpus.py" "$scratch" ;;
esac
gzip_corpora=$(echo "$corpora" | tr ',' '\n' | grep -vx formats | paste -sd, -)
if [ -n "$gzip_corpora" ]; then
  python3 "$here/bench.py" --kevra2 build/host/kevra2 --bench build/bench/kevra2_bench \
      --scratch "$scratch" --runs "$runs" --corpora "$gzip_corpora" --decode-runs "${DECODE_RUNS:-7}" \
      --pin "${BENCH_CPUS:-}"
fi
# xz, zstd and bzip2 (bench/formats_bench.py), on the generated corpus,
# with the release program: it carries its own builds of the libraries
# (the host program links Debian's), and those are what users run.
case ",$corpora," in
  *,formats,*)
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target kevra2 -j8 >/dev/null
    python3 "$here/formats_bench.py" --kevra2 build/linux/kevra2 --scratch "$scratch" --runs "$runs" ;;
esac
