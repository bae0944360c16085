#!/usr/bin/env bash
# Quitting answers no question: a video converted while the device was away is sent when it
# comes back, and the question whether to keep the converted file in the library or move it to
# the Trash comes up; Ctrl+Q then quits with status 0 and leaves the converted file where it
# was, not in the Trash. j11_quit_question.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" quit_question "$@"
source "$here/j7_faults_steps.sh"

make_device >/dev/null
volume=$(dirname "$(dirname "$(device_music)")")
# Long enough for the conversion to be under way when the device goes.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=60 \
    -f lavfi -i "sine=frequency=660:duration=60" -c:v mpeg4 -q:v 8 -c:a libmp3lame -shortest \
    "$HOME/Music/long.avi"
no_welcome
start_velmora
wait_main_window

step "long.avi onto Music; the device goes while it converts and comes back"
music=$(folder_list_and_music)
clip=$(wait_item 40 viewFolderList long.avi) || fail "long.avi not in the folder list"
click_line "$clip"
sleep 0.4
drag_line "$clip" "$music"
wait_ui 200 window Convert >/dev/null || fail "the conversion did not start"
unplug
wait_ui 360 widget ConvertOverWaitForTransfer >/dev/null || fail "no wait-for-device window"
sleep 0.6
plug

step "Ctrl+Q while the question about the converted file is up"
question=""
for _ in $(seq 80); do
    question=$(awk -F'\t' '$1 == "button" && $3 == "Move to Trash" { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$question" ] && break
    sleep 0.25
done
[ -n "$question" ] || fail "the question about the converted file never came"
converted() { find "$HOME" -path "$XDG_DATA_HOME/Trash" -prune -o -name 'long*.mp4' -print; }
[ -n "$(converted)" ] || fail "no converted file before the quit"
screenshot question
# The key goes to the question, which has the keyboard.
xdotool key ctrl+q
for _ in $(seq 60); do kill -0 "$velmora_pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$velmora_pid" 2>/dev/null && fail "Ctrl+Q did not quit from the question"
wait "$velmora_pid" || fail "Velmora exited with status $?"
velmora_pid=""
[ -n "$(converted)" ] || fail "the quit moved the converted file to the Trash"
find "$XDG_DATA_HOME/Trash" -name 'long*' 2>/dev/null | grep -q . &&
    fail "the converted file is in the Trash after a quit"
echo "journey quit_question passed"
