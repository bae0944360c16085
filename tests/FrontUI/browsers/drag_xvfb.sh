#!/usr/bin/env bash
# The real application under Xvfb: two tracks of the sample device dragged with the mouse onto
# the library sidebar's LIBRARY block become two requests into the library's Music.
# drag_xvfb.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$1 out=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home VELMORA_VOLUMES=$scratch/volumes VELMORA_NO_ANIMATION=1 VELMORA_DEBUG=1
unset XDG_CONFIG_HOME
mkdir -p "$HOME/Music" "$VELMORA_VOLUMES" "$out" "$HOME/.config/Velmora"
# No welcome window over the panes.
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>' \
    '<key>isLoadWelcomeWindowAtStart</key><false/></dict></plist>' \
    >"$HOME/.config/Velmora/Velmora.plist"
"$bin/sample_device" "$VELMORA_VOLUMES" >/dev/null
export VELMORA_DRAG_BIN=$bin VELMORA_DRAG_OUT=$out
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    "$VELMORA_DRAG_BIN/Velmora" 2>"$VELMORA_DRAG_OUT/velmora.log" & pid=$!
    for _ in $(seq 80); do xdotool search --onlyvisible --class Velmora 2>/dev/null | grep -q . && break; sleep 0.25; done
    xdotool key Return
    main=""
    for _ in $(seq 120); do
        for w in $(xdotool search --onlyvisible --name "^Ombrelia Tessaway$" 2>/dev/null); do
            width=$(xdotool getwindowgeometry "$w" | sed -n "s/.*Geometry: \([0-9]*\)x.*/\1/p")
            [ "${width:-0}" -gt 900 ] && main=$w
        done
        [ -n "$main" ] && break
        sleep 0.25
    done
    [ -n "$main" ] || { echo "the main window never showed"; kill "$pid"; exit 1; }
    sleep 4
    eval "$(xdotool getwindowgeometry --shell "$main")"
    # Music opens as the album grid: the device list/icon switch shows the track list.
    xdotool mousemove $((X + 564)) $((Y + 39)) click 1
    sleep 2
    # Positions inside the 1180x700 window: the device list rows and the library sidebar.
    row1y=$((Y + 110)); row2y=$((Y + 128)); rowx=$((X + 360))
    xdotool mousemove $rowx $row1y click 1
    sleep 0.3
    xdotool keydown shift mousemove $rowx $row2y click 1 keyup shift
    sleep 0.3
    xdotool mousemove $rowx $row1y mousedown 1
    for step in $(seq 1 20); do
        xdotool mousemove $((rowx + step * 20)) $((row1y - step / 4))
        sleep 0.05
    done
    xdotool mousemove $((X + 740)) $((Y + 70)); sleep 0.3
    xdotool mousemove $((X + 745)) $((Y + 72)); sleep 0.3
    xdotool mouseup 1
    sleep 1.5
    "$VELMORA_DRAG_BIN/grab_screen" "$VELMORA_DRAG_OUT/drag.png" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true'
line=$(grep "post drag notification" "$out/velmora.log" | tail -1 || true)
[ -n "$line" ] || { echo "no request was posted"; exit 1; }
requests=$(grep -o '"srcDict"' <<<"$line" | wc -l)
[ "$requests" -eq 2 ] || { echo "expected 2 requests: $line"; exit 1; }
grep -q '"dstDict":{"categoryID":"[^"]*","deviceID":"iTunesDisguiseID","type":"iTunes"}' <<<"$line" ||
    { echo "wrong destination: $line"; exit 1; }
echo "drag test passed"
