#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`), generates their seed
# corpora and runs each target for an even share of SECONDS (default 150,
# at least 5 each), one after the other.
#
#   tests/fuzz/run_fuzz.sh [SECONDS]
#
# Environment: FUZZ_FORK=N runs N fuzzing processes per target (default 1);
# FUZZ_TARGETS="archive inflate" runs only those targets.
# The corpus each target grows is kept in build/fuzz/fuzz-corpus/<target>,
# crash inputs land in build/fuzz/fuzz-artifacts/<target>/, the logs in
# build/fuzz/fuzz-logs/. Ends with the line "fuzz smoke: N passed, N
# failed", one for each target. Exit status 1 when a target found a
# failure: copy the input into tests/fuzz/regressions/<target>/ so CTest
# replays it.
set -euo pipefail

seconds=${1:-150}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/fuzz
targets=(${FUZZ_TARGETS:-archive inflate tar_chunks decode_table dos_name})
fork=${FUZZ_FORK:-1}

share=$(( seconds / ${#targets[@]} ))
if [ "$share" -lt 5 ]; then share=5; fi

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

python3 "$here/make_seeds.py" --out "$build/fuzz-seeds"
mkdir -p "$build/fuzz-logs" "$build/fuzz-tmp"
# The sandboxes of the targets live here, not in the system's temporary
# directory, and go away with the build tree.
export TMPDIR=$build/fuzz-tmp

declare -A max_len=([archive]=32768 [inflate]=8192 [tar_chunks]=32768 [decode_table]=300 [dos_name]=102)
declare -A dict=([archive]=tar_gzip.dict [tar_chunks]=tar_gzip.dict [dos_name]=dos_name.dict)

failed=0
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t
  # Only this run's findings count: an earlier run's inputs move aside.
  if ls "$artifacts"/* >/dev/null 2>&1; then
    mkdir -p "$build/fuzz-artifacts-old/$t" && mv "$artifacts"/* "$build/fuzz-artifacts-old/$t/"
  fi
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]}"
        -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ -n "${dict[$t]:-}" ]; then args+=(-dict="$here/${dict[$t]}"); fi
  if [ "$fork" -gt 1 ]; then args+=(-fork="$fork" -ignore_crashes=1); fi
  echo "== fuzz_$t for ${share}s"
  log=$build/fuzz-logs/$t.log
  this_failed=0
  if ! "$build/tests/fuzz/fuzz_$t" "${args[@]}" "$corpus" "$build/fuzz-seeds/$t" >"$log" 2>&1; then
    this_failed=1
  fi
  if ls "$artifacts"/* >/dev/null 2>&1; then this_failed=1; fi
  if [ "$this_failed" -ne 0 ]; then
    failed=$((failed + 1))
    echo "fuzz_$t failed"
  fi
  # The last status line: executions, coverage (cov) and features (ft).
  grep -E '^#[0-9]+' "$log" | tail -1 || true
  grep -E 'check failed|ERROR: |SUMMARY: ' "$log" | sort | uniq -c | head -5 || true
done

echo "fuzz smoke: $(( ${#targets[@]} - failed )) passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found failures; inputs in $build/fuzz-artifacts/"
  exit 1
fi
echo "no failures"
