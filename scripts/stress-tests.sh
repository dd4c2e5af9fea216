#!/usr/bin/env bash
# Runs the built test suite as a busy two-core machine meets it: ctest pinned to two cores with
# --parallel 2 while a busy loop takes one of them, N times, and reports each run's time and the
# tests that failed. Runs on what is already built (scripts/test.sh --stress N builds first).
#   scripts/stress-tests.sh [--cores A,B] [--build-dir DIR] N [ctest arguments]
# The cores default to the machine's last two; the busy loop takes the second. Each run's output is
# kept in DIR/stress/run-<i>.log, the summary in DIR/stress/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
last=$(($(nproc) - 1))
cores="$((last > 0 ? last - 1 : 0)),$last"
build=build
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [[ $# -lt 1 || ! "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [--cores A,B] [--build-dir DIR] N [ctest arguments]" >&2
  exit 2
fi
runs="$1"
shift
busy_core="${cores##*,}"
out="$build/stress"
mkdir -p "$out"
summary="$out/summary.txt"
: >"$summary"

busy=""
stop_busy() {
  if [[ -n "$busy" ]]; then
    kill "$busy" 2>/dev/null || true
    wait "$busy" 2>/dev/null || true
    busy=""
  fi
}
trap stop_busy EXIT

export QT_QPA_PLATFORM=offscreen
failed_runs=0
for ((i = 1; i <= runs; ++i)); do
  taskset -c "$busy_core" sh -c 'while :; do :; done' &
  busy=$!
  log="$out/run-$i.log"
  start=$(date +%s)
  status=0
  taskset -c "$cores" ctest --test-dir "$build" --output-on-failure --parallel 2 "$@" >"$log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  stop_busy
  failures=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' | tr '\n' ' ')
  if [[ $status -ne 0 ]]; then
    failed_runs=$((failed_runs + 1))
  fi
  line="run $i/$runs: $((seconds / 60)) min $((seconds % 60)) s, $(grep -o '[0-9]*% tests passed.*' "$log" || echo "no result")${failures:+; failed: $failures}"
  echo "$line" | tee -a "$summary"
done
echo "$((runs - failed_runs)) of $runs runs passed on cores $cores with core $busy_core busy" | tee -a "$summary"
[[ $failed_runs -eq 0 ]]
