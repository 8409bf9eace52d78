#!/usr/bin/env bash
# `make test`: runs the make targets named as arguments (one suite each)
# in turn, each one's output shown as it runs and kept in
# build/test-logs/<target>.log; a suite that fails does not stop the ones
# after it. Ends with one line adding up the tests of every suite: those of
# each ctest run ("N% tests passed, N tests failed out of N") and of the
# fuzz smoke run ("fuzz smoke: N passed, N failed"). A suite that failed
# without a failed test counted (its build failed, say) counts as one
# failed test, so that it shows in the line. Exit status 1 when any suite
# failed.
#
#   scripts/run_tests.sh TARGET...
set -uo pipefail
cd "$(dirname "$0")/.."
logs=build/test-logs
mkdir -p "$logs"

total_passed=0
total_failed=0
suites=()
for target in "$@"; do
  log=$logs/$target.log
  "${MAKE:-make}" --no-print-directory "$target" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  read -r passed failed < <(sed -nE \
      -e 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\2 \1/p' \
      -e 's/^fuzz smoke: ([0-9]+) passed, ([0-9]+) failed$/+\1 \2/p' "$log" |
    awk '{ if ($1 ~ /^\+/) { p += substr($1, 2) } else { p += $1 - $2 } f += $2 } END { print p + 0, f + 0 }')
  note=""
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
    note=", stopped before its tests were counted"
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  suites+=("$target $passed passed, $failed failed$note")
done

summary=$(printf '%s; ' "${suites[@]}")
echo "make test: $total_passed passed, $total_failed failed (${summary%; })"
[ "$total_failed" -eq 0 ]
