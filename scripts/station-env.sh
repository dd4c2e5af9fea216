# Sourced by the scripts that run the station (from the repository's root, after the build): the
# station gets a data folder of its own, never the user's.

# Makes DIR the station's home and registry and registers the control library in it, as an
# installation would.
station_env() {
  local dir=$1
  mkdir -p "$dir/home"
  export HOME=$dir/home
  export KLV_REGISTRY=$dir/registry.reg
  build/tools/regsvr/regsvr "$PWD/build/apps/ActiveX/res/libpavexa.so"
}

# The path of the configuration file NAME in the station's home.
station_config() {
  printf '%s/Dacro36/etc/%s\n' "$HOME" "$1"
}

# Qt's offscreen platform with one 1280 x 1024 screen, described in DIR.
station_offscreen() {
  local dir=$1
  cat > "$dir/screens.json" <<'JSON'
{"screens": [{"name": "DISPLAY1", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1}]}
JSON
  export QT_QPA_PLATFORM=offscreen:configfile=$dir/screens.json
}

# The station program and what follows the configuration's name on its command line: the
# display, and the administrator's login.
station_program=build/apps/station/zorvel
station_login=(DISPLAY1 admin quenk)
