#!/bin/sh
# Benchmark: kevra2 against tar, bsdtar, busybox tar and gzip on one corpus.
#
#   bench/run.sh            (RUNS=5 by default; KEVRA2_BENCH_DIR for the scratch dir)
#
# Builds the host Release program with the host preset and the decode-only
# bench program, writes a deterministic ~210 MB corpus into a scratch
# directory outside the tree (kept between runs; rebuilt when its generator
# changes), checks that kevra2 extracts it exactly as GNU tar does, then
# prints wall time, CPU time and peak RSS medians side by side, with ratios.
# Needs: cmake, a C++ compiler, python3, tar, bsdtar, busybox, gzip, pigz
# (scripts/install-deps.sh installs them).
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
python3 "$here/bench.py" --kevra2 build/host/kevra2 --bench build/bench/kevra2_bench \
    --scratch "$scratch" --runs "$runs"
