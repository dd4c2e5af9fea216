#!/usr/bin/env bash
# Runs the station as an installation runs it, for minutes to hours, and reports what held:
# every channel of layout 36 recording all the time (split every 40 s) onto a small media file
# system that the storage-space manager must recycle, stand-in cameras in three processes (the
# second killed and restarted every 2 minutes, the third away for 30 s every 10 minutes), the
# cameras' scripted faults, and the file system filled twice. Everything stays on this machine (loopback)
# and in build/soak; the report is printed and kept in build/soak/report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="Usage: scripts/soak.sh [--minutes N] [--channels N] [--disk-mb N] [--cores LIST] [--no-build]
  --minutes N   how long the station runs (default 60, at least 5)
  --channels N  channels recording, 3 to 36 (default 36), in three camera processes
  --disk-mb N   size of the media file system in MB (default 400)
  --cores LIST  the station and its cameras run on these cores (taskset's list, e.g. 0,1), the
                checker on the others, so that checking never takes the station's processor
  --no-build    run what build/ holds: no dependencies installed, nothing built"
minutes=60 channels=36 disk_mb=400 build=1 cores=""
while (($#)); do
  case $1 in
    --no-build) build=0; shift ;;
    --cores) cores=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --channels) channels=$2; shift 2 ;;
    --disk-mb) disk_mb=$2; shift 2 ;;
    -h|--help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[[ $minutes =~ ^[0-9]+$ && $channels =~ ^[0-9]+$ && $disk_mb =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
((minutes >= 5 && channels >= 3 && channels <= 36 && disk_mb >= 100)) || { echo "$usage" >&2; exit 2; }

((build == 0)) || bash scripts/build.sh
source scripts/station-env.sh
python=/usr/bin/python3
checker=scripts/soak_check.py

on_station_cores=()
on_checker_cores=()
if [ -n "$cores" ]; then
  taskset -c "$cores" true || { echo "$usage" >&2; exit 2; }
  others=$($python -c '
import os, sys
taken = set()
for part in sys.argv[1].split(","):
    first, _, last = part.partition("-")
    taken.update(range(int(first), int(last or first) + 1))
print(",".join(str(c) for c in sorted(os.sched_getaffinity(0) - taken)))' "$cores")
  on_station_cores=(taskset -c "$cores")
  if [ -n "$others" ]; then
    on_checker_cores=(taskset -c "$others")
  else
    echo "soak: no core left for the checker; it shares the station's" >&2
  fi
fi

soak=$PWD/build/soak
disk=$soak/disk
if mountpoint -q "$disk" 2>/dev/null; then umount "$disk"; fi
rm -rf "$soak"
mkdir -p "$disk"
station_env "$soak" >/dev/null
station_offscreen "$soak"

# Every process the soak starts is stopped, and the file system unmounted, however it ends.
station=""
watcher=""
filler=""
declare -A cameras=()
mounted=0
cleanup() {
  local pid
  for pid in $station $filler $watcher "${cameras[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $station $filler $watcher "${cameras[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if ((mounted)); then umount "$disk" || umount -l "$disk" || true; fi
}
trap cleanup EXIT
stop_early=0
trap 'stop_early=1' INT TERM

if mount -t tmpfs -o "size=${disk_mb}m" soak-media "$disk" 2>/dev/null; then
  mounted=1
  reserve=""
else
  # Without a file system of its own, a free-space reserve leaves the station about the same room;
  # the file system cannot be filled then.
  free_mb=$(($(stat -f -c '%a * %S' "$disk") / 1048576))
  reserve="ReservedSpace=$((free_mb > disk_mb ? free_mb - disk_mb : 1))"
  echo "soak: cannot mount a file system here; a free-space reserve stands in and the disk is not filled" >&2
fi
media=$disk/media
mkdir -p "$media"

now() { date +%s.%N; }
free_ports=($($python -c '
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))'))

# simcam's cameras send 25 frames a second.
fps=25
# Channels in three blocks, one per camera process: H.264 with and without sound and camera
# events, and MPEG-4.
group_of() { echo $(((($1 - 1) * 3) / channels)); }
camera_spec() {
  case $(($1 % 4)) in
    1) echo "cam$1:H264:PCMU:events" ;;
    2) echo "cam$1:H264" ;;
    3) echo "cam$1:MP4V-ES" ;;
    0) echo "cam$1:H264:PCMA" ;;
  esac
}
channels_of() {
  local n
  for ((n = 1; n <= channels; n++)); do
    if (($(group_of $n) == $1)); then echo $n; fi
  done
}
json_list() { local IFS=,; echo "[$*]"; }

config=$(station_config soak.ini)
mkdir -p "$(dirname "$config")"
{
  printf '[FOUNDAMENTAL]\nViewerLayout=36\nMediaPath1=%s\nArchiveOverwritable=1\n' "$media"
  [ -n "$reserve" ] && printf '%s\n' "$reserve"
  for ((n = 1; n <= channels; n++)); do
    printf '\n[CHANNEL%d]\nIP=127.0.0.1\nStreamingPort=%d\nStreamingURL=/cam%d\n' "$n" "${free_ports[$(group_of $n)]}" "$n"
    printf 'RecLimitType=1\nRecLimitValue=40\nRecSchedule=-1,-1,-1,-1,-1,86400\n'
  done
} > "$config"
chmod 600 "$config"

duration=$((minutes * 60))
warmup=60
outages=$soak/outages.jsonl
: > "$outages"
# Times are the machine's clock's, but a planned outage's (--planned) are its camera process's start
# plus the fault's seconds, counted on that process's steady clock, which a step of the machine's
# clock does not move.
outage() { # [--planned] START END CAUSE CHANNEL...
  local planned=""
  if [ "$1" = --planned ]; then
    planned=', "planned": true'
    shift
  fi
  local start=$1 end=$2 cause=$3
  shift 3
  printf '{"start": %s, "end": %s, "cause": "%s", "channels": %s%s}\n' "$start" "$end" "$cause" "$(json_list "$@")" \
    "$planned" >> "$outages"
}

# The first camera process plays the faults, every 10 minutes from minute 1, on its first seven
# cameras: stopped sending (once followed by refused PLAY) and stalled answers are outages, the
# others must not interrupt recording. The sending stops for 15 s before the refused PLAY, longer
# than the 10 s without pictures after which the station connects again, so that it meets the
# refusal.
faults=()
fault_outages=()
group0=($(channels_of 0))
for ((cycle = 60; cycle < duration; cycle += 600)); do
  while read -r index fault on off cause; do
    ((index < ${#group0[@]} && cycle + off <= duration - 30)) || continue
    n=${group0[$index]}
    faults+=(--fault "cam$n:$fault@$((cycle + on))-$((cycle + off))")
    [ "$cause" = - ] || fault_outages+=("$((cycle + on)) $((cycle + off)) $cause $n")
  done <<'FAULTS'
0 stop-sending 0 10 camera-stops-sending
1 stop-sending 60 75 -
1 refuse-play 60 105 camera-stops-sending-then-refuses-play
2 jump-timestamps 120 180 -
3 malformed-packets 180 240 -
4 short-packets 240 300 -
5 stall-answers 300 320 camera-stalls-answers
6 stop-sending 360 400 camera-stops-sending
FAULTS
done

start_cameras() { # GROUP [FAULT OPTIONS]
  local group=$1 n
  shift
  local specs=()
  # A new process has sent nothing yet: noted at its launch, its first count is what it sent since,
  # so the frames it skips while starting up (falling behind) are not taken for sent.
  printf 'AT %s\n' "$(now)" >> "$soak/simcam$group.log"
  for n in $(channels_of "$group"); do
    specs+=(--camera "$(camera_spec "$n")")
    printf 'SENT cam%d 0\n' "$n" >> "$soak/simcam$group.log"
  done
  # Sender reports every 5 s, as most cameras send them: every connection starts with pictures that
  # the recorder holds until the first report.
  "${on_station_cores[@]}" build/tools/simcam/simcam --port "${free_ports[$group]}" --rtcp-interval 5 "${specs[@]}" "$@" \
    >> "$soak/simcam$group.log" 2>&1 &
  cameras[$group]=$!
}
# Every camera of process GROUP answers DESCRIBE.
cameras_answer() {
  local n paths=()
  for n in $(channels_of "$1"); do paths+=("cam$n"); done
  $python "$checker" answers "${free_ports[$1]}" 60 "${paths[@]}"
}
# Each camera process notes the time in its log and then tells how many frames each of its
# cameras has sent: the checker excuses frames a camera did not send.
count_frames() {
  local group
  for group in "${!cameras[@]}"; do
    printf 'AT %s\n' "$(now)" >> "$soak/simcam$group.log"
    kill -USR1 "${cameras[$group]}" 2>/dev/null || true
  done
}
# A camera process stopped tells its final counts: the frames it sent since its last count are not
# taken as sent at the full rate, which a loaded camera process falls short of.
stop_cameras() {
  printf 'AT %s\n' "$(now)" >> "$soak/simcam$1.log"
  kill "${cameras[$1]}" 2>/dev/null || true
  wait "${cameras[$1]}" 2>/dev/null || true
  unset "cameras[$1]"
}

cameras_started=$(now)
start_cameras 0 "${faults[@]}"
for plan in "${fault_outages[@]}"; do
  read -r on off cause n <<<"$plan"
  outage --planned "$(echo "$cameras_started + $on" | bc)" "$(echo "$cameras_started + $off" | bc)" "$cause" "$n"
done
start_cameras 1
start_cameras 2
sleep 1
started=$(now)
"${on_station_cores[@]}" "$station_program" soak.ini "${station_login[@]}" > "$soak/station.log" 2>&1 &
station=$!
database=$HOME/Dacro36/var/soak.ini/PlaybackDB.QDB
log_store=$HOME/Dacro36/var/log.bin
"${on_checker_cores[@]}" $python "$checker" watch "$soak" "$station" "$database" "$media" "$log_store" &
watcher=$!
echo "soak: $channels channels for $minutes minutes from $(date +%T); station log, events and report in $soak"

# The scenario, checked once a second.
start_s=${started%.*}
# Camera process GROUP goes away at due[GROUP] seconds and comes back DOWN seconds later; true
# when it came back in this round. Its outage ends when its cameras answer again.
declare -A due=([1]=120 [2]=180) down_since=()
camera_round() { # GROUP DOWN CAUSE
  local group=$1 down=$2 cause=$3
  if [ -z "${down_since[$group]:-}" ] && ((t >= due[$group])); then
    stop_cameras "$group"
    down_since[$group]=$(now)
  elif [ -n "${down_since[$group]:-}" ] && ((t >= due[$group] + down)); then
    start_cameras "$group"
    cameras_answer "$group" || echo "soak: camera process $group does not answer" >&2
    outage "${down_since[$group]}" "$(now)" "$cause" $(channels_of "$group")
    unset "down_since[$group]"
    return 0
  fi
  return 1
}
fills=($((duration * 45 / 100)) $((duration * 8 / 10)))
next_count=0
crashed=""
while ((stop_early == 0)); do
  t=$(($(date +%s) - start_s))
  ((t < duration)) || break
  if ! kill -0 "$station" 2>/dev/null; then
    wait "$station" && crashed="exit status 0" || crashed="exit status $?"
    station=""
    break
  fi
  if ((t >= next_count)); then
    count_frames
    next_count=$((t + 10))
  fi
  if camera_round 1 5 camera-restart; then due[1]=$((due[1] + 120)); fi
  if camera_round 2 30 camera-outage; then due[2]=$((due[2] + 600)); fi
  if ((mounted && ${#fills[@]})) && ((t >= fills[0])); then
    fill_start=$(now)
    $python "$checker" fill "$disk" 45 &
    filler=$!
    fills=("${fills[@]:1}")
  fi
  if [ -n "$filler" ] && ! kill -0 "$filler" 2>/dev/null; then
    wait "$filler" || true
    filler=""
    outage "$fill_start" "$(now)" disk-full $(seq 1 "$channels")
  fi
  sleep 1
done

# SIGTERM, as a service manager stops the station; the exit time is part of the report.
count_frames
stopped=$(now)
exit_seconds=null
if [ -n "$station" ]; then
  kill -TERM "$station"
  for ((i = 0; i < 600; i++)); do
    kill -0 "$station" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$station" 2>/dev/null; then
    kill -KILL "$station"
  else
    exit_seconds=$(printf '%.3f' "$(echo "$(now) - $stopped" | bc)")
  fi
  wait "$station" || true
  station=""
fi
wait "$watcher" || true
watcher=""
for group in "${!cameras[@]}"; do stop_cameras "$group"; done
if [ -n "$filler" ]; then kill "$filler" 2>/dev/null || true; wait "$filler" || true; filler=""; fi

printf '{"channels": %d, "fps": %d, "started": %s, "stopped": %s, "warmup": %d, "exit_seconds": %s, "crashed": "%s", "media": "%s", "database": "%s"}\n' \
  "$channels" "$fps" "$started" "$stopped" "$warmup" "$exit_seconds" "$crashed" "$media" "$database" > "$soak/run.json"
status=0
$python "$checker" report "$soak" | tee "$soak/report.txt" || status=$?
exit "$status"
