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
  --repetitions N  runs of each layout, the sides alternating within each (default 1)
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
benchmark=(build/apps/station/liveview/live_matrix_benchmark --benchmark_repetitions="$repetitions"
  --benchmark_format=console)

results=()
if [[ $only != x11 ]]; then
  taskset -c "$cores" "${benchmark[@]}" --benchmark_out="$out/offscreen.json"
  results+=("$out/offscreen.json")
fi
if [[ $only != offscreen ]]; then
  # The X server is pinned with the rest: its time for drawing counts with the side that draws.
  QT_QPA_PLATFORM=xcb taskset -c "$cores" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "${benchmark[@]}" --benchmark_out="$out/x11.json"
  results+=("$out/x11.json")
fi
/usr/bin/python3 scripts/benchmark_table.py "${results[@]}" | tee "$out/table.md"
