#!/usr/bin/env bash
# Videos as a phone films them (4K HEVC at 60 frames a second, a key frame every two seconds)
# in the folder shown as thumbnails: Quit ends within a second while their frames are read.
# j20_quit_video_thumbnails.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" quit_video_thumbnails "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=3840x2160:rate=60 -t 1.2 \
    -c:v libx265 -preset ultrafast -x265-params keyint=120:min-keyint=120:log-level=error \
    -tag:v hvc1 -pix_fmt yuv420p "$scratch/clip.mp4" || fail "no video made"
for i in $(seq 12); do cp "$scratch/clip.mp4" "$HOME/Music/IMG_$((4000 + i)).mp4"; done
no_welcome
start_on_folder_thumbnails
sleep 0.7

step "Quit ends within a second"
bar=$(wait_ui 20 menu "" Tessaway) || fail "no menu Tessaway"
click_line "$bar"
item=$(wait_ui 20 menuitem Tessaway "Quit Tessaway") || fail "no item Quit Tessaway"
sleep 0.2
read -r x y < <(centre <<<"$item")
xdotool mousemove "$x" "$y"
sleep 0.2
started=$(date +%s%N)
xdotool click 1
while kill -0 "$velmora_pid" 2>/dev/null; do
    [ $(($(date +%s%N) - started)) -lt 10000000000 ] || break
    sleep 0.05
done
took=$((($(date +%s%N) - started) / 1000000))
kill -0 "$velmora_pid" 2>/dev/null && fail "still running 10 s after Quit"
wait "$velmora_pid" || fail "Velmora exited with status $?"
velmora_pid=""
[ "$took" -le 1000 ] || fail "Quit took $took ms"
echo "journey quit_video_thumbnails passed"
