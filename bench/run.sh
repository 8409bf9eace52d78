#!/bin/sh
# Benchmark: kevra2 against tar, bsdtar, busybox tar and the fastest gzip
# decoders, in three cases.
#
#   bench/run.sh            (RUNS=5 by default; KEVRA2_BENCH_DIR for the scratch dir;
#                            CORPORA=corpus, real, single or formats, comma-separated, for some)
#
# Builds the host Release program with the host preset and the decode-only
# bench program, writes into a scratch directory outside the tree (kept
# between runs; rebuilt when its generator or its files change) a
# deterministic ~210 MB generated corpus (bench/make_corpus.py), a ~300 MB
# tar of real files installed on the machine (bench/make_real_corpus.py
# lists the directories; it prints the file count and size) and that tar
# as the one big file of a .tar.gz, checks that kevra2 extracts each
# exactly as GNU tar does, then prints wall time, CPU time and peak RSS
# medians side by side, with ratios and the targets.
# The formats case (bench/formats_bench.py) times the generated corpus as
# .tar.xz (one block, many blocks, xz -9), .tar.zst (zstd -3, --long=27)
# and .tar.bz2 against GNU tar and bsdtar.
# Needs: cmake, a C++ compiler, python3, GNU time, tar, bsdtar, busybox,
# gzip, pigz, libdeflate-gunzip (libdeflate-tools), igzip (isal), xz, zstd,
# lbzip2.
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

python3 "$here/make_corpus.py" "$scratch"
python3 "$here/make_real_corpus.py" "$scratch"
corpora=${CORPORA:-corpus,real,single,formats}
gzip_corpora=$(echo "$corpora" | tr ',' '\n' | grep -vx formats | paste -sd, -)
if [ -n "$gzip_corpora" ]; then
  python3 "$here/bench.py" --kevra2 build/host/kevra2 --bench build/bench/kevra2_bench \
      --scratch "$scratch" --runs "$runs" --corpora "$gzip_corpora"
fi
# xz, zstd and bzip2 (bench/formats_bench.py), on the generated corpus.
case ",$corpora," in
  *,formats,*) python3 "$here/formats_bench.py" --kevra2 build/host/kevra2 --scratch "$scratch" --runs "$runs" ;;
esac
