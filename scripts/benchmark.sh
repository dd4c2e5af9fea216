#!/usr/bin/env bash
# Runs the live-matrix benchmark offscreen and then on a real X server (Xvfb, 1280x1024x24) and
# prints one table per display: the station's processor time against FFmpeg decoding the same
# streams, a GStreamer viewer composing them, and at 1 and 4 tiles mpv and a plain GStreamer
# pipeline per camera; the warm-up each side needed, the pictures sent and shown per second, and
# start-up to live pictures. Everything runs pinned to the same cores; a run in which a side cost
# several times its cheapest run that showed every picture is repeated once; the results are kept
# in build/benchmark/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="Usage: scripts/benchmark.sh [--cores LIST] [--repetitions N] [--only offscreen|x11]
  --cores LIST     processors every side runs on, as taskset takes them (default 4-7)
  --repetitions N  runs of the whole table, the sides' order rotated from one to the next
                   (default 3)
  --only WHERE     one display only"
cores=4-7 repetitions=3 only=""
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
# process (on the X server, connecting again from one process failed now and then). The run's
# number rotates the order in which the sides take their turns.
benchmark=(build/apps/station/liveview/live_matrix_benchmark --benchmark_format=console)

results=() failed=()
# Runs one display's table once (or the layouts FILTER names); a run that fails leaves no results
# to be taken for its own.
measure() {
  local name=$1 filter=$2; shift 2
  if env LIVE_MATRIX_ROUND="$round" "$@" "${benchmark[@]}" --benchmark_filter="$filter" \
    --benchmark_out="$out/$name.json"; then
    results+=("$out/$name.json")
  else
    rm -f "$out/$name.json"
    failed+=("$name")
  fi
}
# One display: offscreen or x11.
measure_on() {
  local where=$1 name=$2 filter=$3
  if [[ $where == offscreen ]]; then
    measure "$name" "$filter" taskset -c "$cores"
  else
    # The X server is pinned with the rest: its time for drawing counts with the side that draws.
    # What it says is kept in xvfb-NAME.log, one for each run.
    measure "$name" "$filter" env QT_QPA_PLATFORM=xcb taskset -c "$cores" \
      xvfb-run -a -e "$out/xvfb-$name.log" -s "-screen 0 1280x1024x24"
  fi
}
round=0
for ((run = 1; run <= repetitions; ++run, ++round)); do
  for where in offscreen x11; do
    if [[ $only == "" || $only == "$where" ]]; then
      measure_on "$where" "$where-$run" .
    fi
  done
done
# An outlier round is shown and repeated once, not averaged in.
if ((${#results[@]})); then
  repeat=0
  while read -r where layout; do
    measure_on "$where" "$where-again$((++repeat))" "^$layout\$" </dev/null
    ((++round))
  done < <(/usr/bin/python3 scripts/benchmark_table.py --outliers "${results[@]}")
fi
((${#results[@]} == 0)) || /usr/bin/python3 scripts/benchmark_table.py "${results[@]}" | tee "$out/table.md"
if ((${#failed[@]})); then
  echo "benchmark.sh: these runs failed: ${failed[*]} (see the output above, and $out/xvfb-NAME.log for the X server of run NAME)" >&2
  exit 1
fi
