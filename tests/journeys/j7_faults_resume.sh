#!/usr/bin/env bash
# A device unplugged (its volume moved out of the volumes folder) during a copy: the run
# stops, its unfinished-work record stays under the user's data, and at the next start, with
# the device back, the resume window offers the songs not sent; Start sends them, and every
# song is on the device exactly once, both database readers agreeing, no copy left over. The
# device is written by libgpod, and what arrives is read back by libgpod.
# j7_faults_resume.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" faults_resume "$@"
source "$here/j7_faults_steps.sh"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape prefs --tracks 3) ||
    fail "gpod_fixture made no device"
songs=24
# Songs long enough that the copy is still under way when the device goes, each its own
# bytes (its title) so that each can be found on the device.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:duration=60" \
    -c:a libmp3lame -b:a 320k "$scratch/base.mp3"
for n in $(seq -w 1 "$songs"); do
    ffmpeg -hide_banner -loglevel error -y -stream_loop 5 -i "$scratch/base.mp3" -c copy \
        -metadata title="song $n" "$HOME/Music/song-$n.mp3"
done
no_welcome
before=$(device_locations gpod)
[ "$before" = "$(device_locations ours)" ] || fail "the readers disagree on the fresh device"
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
files_before=$(volume_files)
start_velmora
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

step "all the songs onto Music; the device goes during the copy"
first=$(wait_item 40 viewFolderList song-01.mp3) || fail "song-01.mp3 not in the folder list"
last=$(item_line viewFolderList "song-$songs.mp3")
[ -n "$last" ] || fail "song-$songs.mp3 not in view in the folder list"
drag_range "$first" "$last" "$music"
# Unplugged as soon as the first copy is on the volume.
touch "$scratch/dropped"
for _ in $(seq 2000); do
    find "$(device_music)" -type f -newer "$scratch/dropped" -print -quit | grep -q . && break
    sleep 0.02
done
unplug

step "the failed-files window names what the device did not get"
wait_ui 240 widget TransferFailedClueOnWnd >/dev/null || fail "no failed-files window after the unplug"
sleep 0.6
screenshot unplugged
click_line "$(ui button btnOK_ | head -1)"
sleep 1

step "plugged in again, quit: the record stays for the next start"
plug
wait_ui 160 widget MainWindow >/dev/null || fail "the main window did not come back with the device"
sleep 1
quit_velmora
defaults_has Transfer_Remained_files || fail "the unfinished-work record did not stay"
sent=$(arrived gpod | grep -c . || true)
[ "$sent" -lt "$songs" ] || fail "every song was sent before the device went"
step "the next start offers the rest"
start_velmora
# The resume window comes once the first-start hint is answered.
if hint=$(wait_ui 40 button OKButton_); then
    sleep 0.3
    click_line "$hint"
fi
wait_ui 160 widget IncompleteTransfer >/dev/null || fail "no resume window"
sleep 1
# The table shows the first of the songs not sent (the rest lie below its fold).
offered=$(ui item tableView_ | awk -F'\t' '$4 == 0 { print $6 }')
[ -n "$offered" ] || fail "the resume window offers nothing"
grep -qv '^song-[0-9]*\.mp3$' <<<"$offered" && fail "the resume window offers: $offered"
screenshot resume
start=$(wait_ui 40 button btnStart_) || fail "no Start button"
click_line "$start"
for _ in $(seq 400); do
    [ "$(arrived gpod | grep -c .)" -ge "$songs" ] && break
    sleep 0.25
done
sleep 1
screenshot resumed

step "every song once, the database whole, no copy left over"
[ "$(arrived gpod)" = "$(arrived ours)" ] || fail "the readers disagree"
[ "$(arrived gpod | grep -c .)" -eq "$songs" ] || fail "$(arrived gpod | grep -c .) tracks for $songs songs"
got=$(arrived gpod | while read -r location; do md5sum <"$volume$location"; done | sort)
want=$(for f in "$HOME"/Music/song-*.mp3; do md5sum <"$f"; done | sort)
if [ "$got" != "$want" ]; then
    arrived gpod | while read -r location; do
        echo "on the device: $location $(stat -c %s "$volume$location") $(md5sum <"$volume$location")"
    done >>"$log"
    for f in "$HOME"/Music/song-*.mp3; do echo "sent: $f $(stat -c %s "$f") $(md5sum <"$f")"; done >>"$log"
    fail "the songs on the device are not the songs sent, each once"
fi
new_files=$(comm -13 <(echo "$files_before") <(volume_files))
[ "$new_files" = "$(arrived gpod)" ] || fail "files on the volume the database does not name"
wait_ui 40 widget MainWindow >/dev/null || fail "no main window after the resumed copy"
quit_velmora
defaults_has Transfer_Remained_files && fail "the record stayed after the resumed copy"
echo "journey faults_resume passed"
