#!/usr/bin/env bash
# Sets up and runs the station with stand-in cameras, in a demonstration data folder of its own
# (build/demo), never the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
  echo "Warning: started as root. The player (VLC) refuses to run as root, so recordings will not play;" \
    "run the station as a normal user to play them." >&2
fi
bash scripts/build.sh
source scripts/station-env.sh

demo=$PWD/build/demo
station_env "$demo"

# A demonstration configuration: layout 4 with the four stand-in cameras on channels 1 to 4, their
# HTTP requests (PTZ, web page, talk-back) answered on port 8080.
config=$(station_config demo.ini)
if [ ! -f "$config" ]; then
  mkdir -p "$(dirname "$config")"
  {
    printf '[FOUNDAMENTAL]\nViewerLayout=4\n'
    for n in 1 2 3 4; do
      printf '\n[CHANNEL%d]\nIP=127.0.0.1\nStreamingPort=8554\nStreamingURL=/cam%d\nControlPort=8080\n' "$n" "$n"
    done
  } > "$config"
  chmod 600 "$config"
fi

build/tools/simcam/simcam --port 8554 --http-port 8080 --camera cam1:H264:PCMU:events --camera cam2:JPEG \
  --camera cam3:MP4V-ES --camera cam4:H264 &
simcam=$!
trap 'kill $simcam 2>/dev/null || true' EXIT
echo "Stand-in cameras: rtsp://127.0.0.1:8554/cam1 .. cam4, HTTP on http://127.0.0.1:8080"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: the station runs on Qt's offscreen platform (stop it with Ctrl+C)."
  station_offscreen "$demo"
fi
echo "Starting the station logged in as admin (configuration demo.ini, in $demo)."
"$station_program" demo.ini "${station_login[@]}"
