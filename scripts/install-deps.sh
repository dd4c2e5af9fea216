#!/usr/bin/env bash
# Installs every Debian package the station needs to build, run and test.
# Only Debian's archive is used; nothing is downloaded from anywhere else.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # user interface
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # video decoding, pixel conversion, AVI files
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  # the station's allocator, which gives freed memory back over long runs
  libjemalloc-dev
  # scaling and converting pictures for display with SIMD
  libyuv-dev
  # event database, pictures, digests, HTTP, sound
  libsqlite3-dev sqlite3 libfreeimage-dev libssl-dev libcurl4-openssl-dev libasound2-dev alsa-utils
  # test signals: speech and sound measurement
  espeak-ng sox
  # time zones that the event times are shown in
  tzdata
  # a private message bus standing in for the desktop session services
  dbus-daemon
  # independent test peers: GStreamer RTSP server and its encoders
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # other players that must take the recordings: GStreamer's discoverer and VLC; VLC is also the
  # station's player, which needs its window interface and X video output (the package vlc)
  gstreamer1.0-plugins-base-apps vlc
  # the live-matrix benchmark's GStreamer viewer draws into an X window
  gstreamer1.0-x
  # network namespaces of the broadcast tests
  iproute2
  # the soak's arithmetic on times
  bc
  # independent test peer: ITU-exact speech codecs
  libspandsp-dev
  # a real X server with a window manager for the tests of window order and focus, and its tools
  xvfb openbox x11-utils xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
