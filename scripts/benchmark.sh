#!/usr/bin/env bash
# Runs the live-matrix benchmark offscreen and then on a real X server (Xvfb, 1280x1024x24) and
# prints one table per display: the station's processor time against FFmpeg decoding the same
# streams and against a GStreamer viewer showing them, the pictures decoded and drawn per second,
# the overload guard's state, and start-up to live pictures. Everything runs pinned to the same
# cores; the results are kept in build/benchmark/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="Usage: scripts/benchmark.sh [--cores LIST] [--repetitions N] [--only offscreen|x11]
  --cores LIST     processors every side runs on, as taskset takes them (default 4-7)
  --repetitions N  runs of the whole table, the sides alternating within each (default 1)
  --only WHERE     one display only"
cores=4-7 repetitions=1 only=""
while (($#)); do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[[ $cores =~ ^[0-9,-]+$ && $repetitions =~ ^[1-9][0-9]*$ && $only =~ ^(|offscreen|x11)$ ]] || { echo "$usage" >&2; exit 2; }

bash scripts/build.sh
out=$PWD/build/benchmark
mkdir -p "$out"
rm -f "$out"/offscreen-*.json "$out"/x11-*.json "$out"/xvfb*.log
# Each repetition is a run of its own: the layouts take turns, and no run inherits another's
# process (on the X server, connecting again from one process failed now and then).
benchmark=(build/apps/station/liveview/live_matrix_benchmark --benchmark_format=console)

results=() failed=()
# Runs one display's table once; a run that fails leaves no results to be taken for its own.
measure() {
  local name=$1; shift
  if "$@" "${benchmark[@]}" --benchmark_out="$out/$name.json"; then
    results+=("$out/$name.json")
  else
    rm -f "$out/$name.json"
    failed+=("$name")
  fi
}
for ((run = 1; run <= repetitions; ++run)); do
  if [[ $only != x11 ]]; then
    measure "offscreen-$run" taskset -c "$cores"
  fi
  if [[ $only != offscreen ]]; then
    # The X server is pinned with the rest: its time for drawing counts with the side that draws.
    # What it says is kept in xvfb-N.log, one for each run.
    measure "x11-$run" env QT_QPA_PLATFORM=xcb taskset -c "$cores" xvfb-run -a -e "$out/xvfb-$run.log" \
      -s "-screen 0 1280x1024x24"
  fi
done
((${#results[@]} == 0)) || /usr/bin/python3 scripts/benchmark_table.py "${results[@]}" | tee "$out/table.md"
if ((${#failed[@]})); then
  echo "benchmark.sh: these runs failed: ${failed[*]} (see the output above, and $out/xvfb-N.log for the X server of run N)" >&2
  exit 1
fi
