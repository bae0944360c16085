#!/usr/bin/env bash
# A device unplugged (its volume moved out of the volumes folder) during a conversion: the
# conversion goes on, the wait-for-device window lists the converted file, and when the
# device is plugged in again the file is sent and arrives, converted, once. The device is
# written by libgpod, and what arrives is read back by libgpod.
# j7_faults_unplug.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" faults_unplug "$@"
source "$here/j7_faults_steps.sh"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape prefs --tracks 3) ||
    fail "gpod_fixture made no device"
# Long enough for the conversion to be under way when the device goes.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=60 \
    -f lavfi -i "sine=frequency=660:duration=60" -c:v mpeg4 -q:v 8 -c:a libmp3lame -shortest \
    "$HOME/Music/long.avi"
no_welcome
before=$(device_locations gpod)
[ "$before" = "$(device_locations ours)" ] || fail "the readers disagree on the fresh device"
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
start_velmora
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

step "long.avi onto Music; the device goes while it converts"
clip=$(wait_item 40 viewFolderList long.avi) || fail "long.avi not in the folder list"
click_line "$clip"
sleep 0.4
drag_line "$clip" "$music"
wait_ui 200 window Convert >/dev/null || fail "the conversion did not start"
unplug
screenshot converting-unplugged

step "the wait-for-device window holds the converted file"
wait_ui 360 widget ConvertOverWaitForTransfer >/dev/null || fail "no wait-for-device window"
sleep 0.6
waiting=$(ui item tableView_ | awk -F'\t' '$4 == 0 { print $6 }')
[ "$(grep -c . <<<"$waiting")" -eq 1 ] || fail "the window lists: $waiting"
[[ "$waiting" == long* ]] || fail "the window lists $waiting, not the converted long.avi"
defaults_has Transfer_Remained_files || fail "no record of the files waiting for the device"
screenshot waiting

step "plugged in again: the converted file is sent"
plug
for _ in $(seq 240); do
    [ "$(arrived gpod | grep -c .)" -ge 1 ] && break
    sleep 0.25
done
[ "$(arrived gpod | grep -c .)" -eq 1 ] || fail "the converted file did not arrive once: $(arrived gpod)"
[ "$(arrived gpod)" = "$(arrived ours)" ] || fail "the readers disagree: $(arrived gpod) / $(arrived ours)"
video=$volume$(arrived gpod)
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 -- "$video")
[ "$codec" = h264 ] || fail "the arrived file's video is $codec"
trash=""
for _ in $(seq 40); do
    trash=$(awk -F'\t' '$1 == "button" && $3 == "Move to Trash" { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$trash" ] && break
    sleep 0.25
done
[ -n "$trash" ] && click_line "$trash"
sleep 1
ui widget ConvertOverWaitForTransfer | grep -q . && fail "the wait-for-device window stayed"
find "$volume" -name '*.new' -o -name '.*.??????' | grep -q . && fail "partial files left"
quit_velmora
defaults_has Transfer_Remained_files && fail "the record of the sent files stayed"
echo "journey faults_unplug passed"
