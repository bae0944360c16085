#!/usr/bin/env bash
# Refusals: a song dropped on a phone (its serial number tells the model) that is not managed by
# hand brings the manual-management question (a phone is not switched by devlatch); Cancel
# leaves the device's database and music folders as they were. A file
# named with quotes, $(...), a newline and non-ASCII text then travels from the computer
# folder to the device and back byte for byte, named on the way back as exported tracks are.
# j7_refusals.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" refusals "$@"

make_device --automatic --serial 8K7410TUVR0 >/dev/null
"$here/make_media.sh" "$HOME/Music"
no_welcome
volume=$(dirname "$(dirname "$(device_music)")")
database=$volume/iPod_Control/iTunes/iTunesDB
[ "$(device_locations ours)" = "$(device_locations gpod)" ] ||
    fail "the readers disagree on the fresh device"
start_velmora
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

# New locations since the start, as READER reads them.
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
buttons() { awk -F'\t' -v t="$1" '$1 == "button" && $3 == t' "$VELMORA_UI_MAP" 2>/dev/null; }

step "song.mp3 onto a device not managed by hand: the question, then Cancel"
song=$(wait_item 40 viewFolderList song.mp3) || fail "song.mp3 not in the folder list"
before=$(device_locations ours)
database_sum=$(md5sum <"$database")
music_sums=$(sums_under "$(device_music)")
click_line "$song"
sleep 0.4
drag_line "$song" "$music"
cancel=$(wait_question 160 | tail -1) || true
screenshot question
[ -n "$cancel" ] || fail "no manual-management question (Continue / Cancel)"
click_line "$cancel"
for _ in $(seq 40); do
    [ -z "$(buttons Continue)" ] && break
    sleep 0.25
done
[ -z "$(buttons Continue)" ] || fail "the question stayed after Cancel"
sleep 3
[ "$(md5sum <"$database")" = "$database_sum" ] || fail "the device's database changed after Cancel"
[ -z "$(arrived ours)" ] || fail "tracks arrived after Cancel: $(arrived ours)"
[ "$(sums_under "$(device_music)")" = "$music_sums" ] || fail "files were copied after Cancel"

step "manual management on, by devlatch"
"$bin/devlatch" -check "$(basename "$volume")" >/dev/null || fail "devlatch could not set the flag"

step "the odd name onto the device"
odd=$HOME/Music/$(printf 'odd "q" $(touch x) \n café.mp3')
[ -f "$odd" ] || fail "make_media made no file with the odd name"
# The map shows the newline as a blank.
odd_line=""
for _ in $(seq 40); do
    odd_line=$(awk -F'\t' '$1 == "item" && $2 == "viewFolderList" && $4 == 0 &&
                           index($6, "odd \"q\" $(touch x)") == 1 { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$odd_line" ] && break
    sleep 0.25
done
[ -n "$odd_line" ] || fail "the odd name is not in the folder list"
click_line "$odd_line"
sleep 0.4
drag_line "$odd_line" "$music"
for _ in $(seq 240); do
    [ "$(arrived ours | grep -c .)" -ge 1 ] && break
    sleep 0.25
done
sleep 1
screenshot odd-on-device
[ "$(arrived ours | grep -c .)" -eq 1 ] || fail "not one new track: $(arrived ours)"
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree: $(arrived ours) / $(arrived gpod)"
[ "$(md5sum <"$volume$(arrived ours)")" = "$(md5sum <"$odd")" ] ||
    fail "the device's copy differs from the odd-named file"
for made in "$HOME/x" "$HOME/Music/x" "$PWD/x"; do
    [ ! -e "$made" ] || fail "a shell ran the name's \$(touch x): $made"
done

step "back from the device onto the folder pane"
# Its row in the device list: the Music category lists the new track by its name.
row=""
for _ in $(seq 80); do
    row=$(awk -F'\t' '$1 == "item" && $2 == "CommonListView" && index($6, "odd \"q\"") == 1 {
                          print; exit }' "$VELMORA_UI_MAP")
    [ -n "$row" ] && break
    sleep 0.25
done
[ -n "$row" ] || fail "the device list does not show the odd-named track"
# Below its rows: the drop goes into the folder shown.
pane=$(ui widget viewFolderList | head -1)
[ -n "$pane" ] || fail "no folder list"
read -r px py < <(awk -F'\t' '{ print int($(NF-3) + $(NF-1) / 2), int($(NF-2) + $NF * 2 / 3) }' <<<"$pane")
click_line "$row"
sleep 0.4
read -r rx ry < <(centre <<<"$row")
files_before=$(find "$HOME/Music" -maxdepth 1 -type f | sort)
drag "$rx" "$ry" "$px" "$py"
new_files() { comm -13 <(echo "$files_before") <(find "$HOME/Music" -maxdepth 1 -type f | sort); }
for _ in $(seq 160); do
    [ -n "$(new_files)" ] && break
    sleep 0.25
done
sleep 1
screenshot odd-back
[ "$(new_files | grep -c .)" -ge 1 ] || fail "nothing arrived in the computer folder"
# An exported track is named by its title and the file's extension, numbered when taken; the
# characters a FAT, exFAT or NTFS drive refuses become "_", the shell's are kept as they are.
expected=$HOME/Music/$(printf 'odd _q_ $(touch x) _ café.mp3')
[ -f "$expected" ] || fail "the track came back as $(new_files) rather than $expected"
cmp -s "$expected" "$odd" || fail "the track came back changed"
quit_velmora
echo "journey refusals passed"
