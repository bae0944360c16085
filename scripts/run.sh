#!/usr/bin/env bash
# Sets up (packages and build), then starts Velmora. With no device in the volumes folder it
# first makes a sample device in a temporary volumes folder, with a temporary home. With no
# display it runs on a virtual screen, waits for the main window, saves a screenshot, prints
# its path and quits. Arguments go to Velmora.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
bin=${VELMORA_BUILD_DIR:-$root/build}/bin

volumes_folder() {
    if [ -n "${VELMORA_VOLUMES:-}" ]; then echo "$VELMORA_VOLUMES"
    elif [ -d /Volumes ]; then echo /Volumes
    else echo "/media/${USER:-$(id -un)}"; fi
}

has_device=no
for v in "$(volumes_folder)"/*; do
    if [ -e "$v/iPod_Control/iTunes/iTunesDB" ] || [ -d "$v/iTunes_Control" ]; then
        has_device=yes
        break
    fi
done

if [ "$has_device" = no ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-run.XXXXXX")
    export VELMORA_VOLUMES=$scratch/volumes HOME=$scratch/home
    unset XDG_CONFIG_HOME
    mkdir -p "$VELMORA_VOLUMES" "$HOME/Music"
    echo "no device found; making a sample device in $VELMORA_VOLUMES"
    "$bin/sample_device" "$VELMORA_VOLUMES"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/Velmora" "$@"
fi

# No display: a virtual screen, a screenshot of the main window, then quit.
shot=${VELMORA_SCREENSHOT:-$root/build/velmora-screen.png}
export VELMORA_ROOT=$root VELMORA_BIN_DIR=$bin VELMORA_SHOT=$shot
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    "$VELMORA_BIN_DIR/Velmora" "$@" & pid=$!
    # Return answers the first-start hint.
    for _ in $(seq 60); do
        xdotool search --onlyvisible --class Velmora >/dev/null 2>&1 && break; sleep 0.5
    done
    sleep 1; xdotool key Return 2>/dev/null || true
    for _ in $(seq 120); do
        xdotool search --onlyvisible --name "^Ombrelia Tessaway$" 2>/dev/null | while read -r w; do
            [ "$(xdotool getwindowgeometry "$w" | sed -n "s/.*Geometry: \([0-9]*\)x.*/\1/p")" -gt 700 ] && echo "$w"
        done | grep -q . && break
        sleep 0.5
    done
    # The device is read on a worker after the window shows: give it time to fill.
    sleep 8
    "$VELMORA_BIN_DIR/grab_screen" "$VELMORA_SHOT"; status=$?
    kill -TERM "$pid"; wait "$pid"
    exit $status' _ "$@"
echo "screenshot: $shot"
