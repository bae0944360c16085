#!/usr/bin/env bash
# The real application on a sample device under Xvfb: Return answers the first-start hint,
# the device is picked and the main window shows; its screenshot is not blank; Ctrl+Q quits
# with status 0 and the view state written. smoke.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$1 out=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home VELMORA_VOLUMES=$scratch/volumes VELMORA_NO_ANIMATION=1 VELMORA_DEBUG=1
unset XDG_CONFIG_HOME
mkdir -p "$HOME/Music" "$VELMORA_VOLUMES" "$out"
"$bin/sample_device" "$VELMORA_VOLUMES" >/dev/null
export VELMORA_SMOKE_BIN=$bin VELMORA_SMOKE_OUT=$out
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    "$VELMORA_SMOKE_BIN/Velmora" 2>"$VELMORA_SMOKE_OUT/velmora.log" & pid=$!
    wait_for_class() { # class, tries of 0.25 s
        for _ in $(seq "$2"); do xdotool search --onlyvisible --class "$1" 2>/dev/null | head -1 | grep . && return 0; sleep 0.25; done
        return 1
    }
    hint=$(wait_for_class Velmora 80) || { echo "no first window"; kill "$pid"; exit 1; }
    xdotool windowfocus --sync "$hint" 2>/dev/null || true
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
    "$VELMORA_SMOKE_BIN/grab_screen" "$VELMORA_SMOKE_OUT/smoke.png" || { kill "$pid"; exit 1; }
    # Without a window manager a click gives the window the keyboard.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) click 1
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    sleep 0.5
    xdotool key ctrl+q
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    if kill -0 "$pid" 2>/dev/null; then echo "Ctrl+Q did not quit"; kill -9 "$pid"; exit 1; fi
    wait "$pid"'
# Not blank: the screenshot holds many colours.
colours=$(QT_QPA_PLATFORM=offscreen python3 - "$out/smoke.png" <<'PY'
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
print(len(set(data[i:i+3] for i in range(100, len(data) - 3, 7))))
PY
)
[ "$colours" -gt 200 ] || { echo "the screenshot looks blank"; exit 1; }
defaults=$HOME/.config/Velmora/Velmora.plist
grep -q "saveDataBeforeQuit" "$defaults" || { echo "saveDataBeforeQuit not written"; exit 1; }
grep -q "FolderDataSaveBeforeQuit" "$defaults" || { echo "FolderDataSaveBeforeQuit not written"; exit 1; }
echo "smoke test passed: $out/smoke.png"
