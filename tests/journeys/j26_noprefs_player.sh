#!/usr/bin/env bash
# A player (not a phone) set up by other software: libgpod wrote its database and nothing else,
# so it holds no preference files. song.mp3 dropped on it arrives without any question: devlatch
# makes the preference file and sets the flag on its own. libgpod reads the song back, devlatch
# then finds the flag set, and a rename typed in the device's list is saved without complaint.
# j26_noprefs_player.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" noprefs_player "$@"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Plain --shape noprefs) ||
    fail "gpod_fixture made no device"
# The serial number of the model libgpod wrote (a fifth-generation player).
printf '8K7410TUWUC' >"$volume/serial_number.txt"
prefs=$volume/iPod_Control/iTunes/iTunesPrefs.plist
[ ! -e "$prefs" ] || fail "the device has preferences"
[ ! -e "$volume/iPod_Control/iTunes/iTunesPrefs" ] || fail "the device has a preference record"
start_with_media
# Any Continue on the screen is the manual-management question (or the library's own).
asked() { ui button "" Continue | grep -q .; }
# The flag character of the preference file, found by its place as the device's software
# keeps it: 22 bytes after the first <data> that follows the iPodPrefs key.
flag() {
    local key data
    key=$(grep -abo '<key>iPodPrefs</key>' "$prefs" | head -1 | cut -d: -f1)
    [ -n "$key" ] || return 1
    data=$(tail -c +$((key + 1)) "$prefs" | grep -abo '<data>' | head -1 | cut -d: -f1)
    [ -n "$data" ] || return 1
    tail -c +$((key + data + 22 + 1)) "$prefs" | head -c 1
}

step "song.mp3 onto the device: no question"
song=$(wait_item 40 viewFolderList song.mp3) || fail "song.mp3 not in the folder list"
click_line "$song"
sleep 0.4
drag_line "$song" "$music"
question=no
for _ in $(seq 240); do
    asked && question=yes
    [ "$(gpod_arrived | grep -c .)" -ge 1 ] && break
    sleep 0.25
done
sleep 1
asked && question=yes
screenshot song
[ "$question" = no ] || fail "a question was asked for a player, which devlatch switches alone"
[ "$(gpod_arrived | grep -c .)" -eq 1 ] || fail "the song did not arrive: $(gpod_arrived)"
location=$(gpod_arrived)
[ "$(md5sum <"$volume$location")" = "$(md5sum <"$HOME/Music/song.mp3")" ] ||
    fail "the device's copy differs from song.mp3"

step "the preference files, manual management on"
[ -f "$prefs" ] || fail "no iTunesPrefs.plist on the device"
[ -f "$volume/iPod_Control/iTunes/iTunesPrefs" ] || fail "no iTunesPrefs on the device"
[ "$(flag)" = A ] || fail "the preference file's flag is '$(flag)', not set"
sum=$(md5sum <"$prefs")
status=0
"$bin/devlatch" -is_check Plain >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "devlatch -is_check answered $status, not 1 (set)"
status=0
"$bin/devlatch" -check Plain >/dev/null || status=$?
[ "$status" -eq 0 ] || fail "devlatch -check answered $status, not 0 (already set)"
[ "$(md5sum <"$prefs")" = "$sum" ] || fail "devlatch -check rewrote a set flag"

step "a rename in the device's list is saved"
title=$("$bin/device_tracks" "$volume" |
    awk -F'\t' -v l="$location" '$1 == "gpod" && $2 == l { print $3; exit }')
[ -n "$title" ] || fail "libgpod gives the new track no title"
row=$(wait_item_like 120 CommonListView "^$title\$") || fail "the device list does not show $title"
wait_lists_settled 10 || fail "the device list never settled"
row=$(wait_item_like 40 CommonListView "^$title\$") || fail "the device list lost $title"
click_line "$row"
sleep 0.6
xdotool key Return
sleep 0.6
xdotool key ctrl+a
xdotool type --delay 30 "Renamed Plain"
xdotool key Return
renamed=no
for _ in $(seq 120); do
    if "$bin/device_tracks" "$volume" |
        awk -F'\t' -v l="$location" '$1 == "gpod" && $2 == l && $3 == "Renamed Plain" { f = 1 }
                                     END { exit !f }'; then
        renamed=yes
        break
    fi
    sleep 0.25
done
sleep 1
screenshot renamed
! grep -q "a change could not be written back" "$log" ||
    fail "the rename was refused: $(grep "a change could not be written back" "$log" | head -1)"
[ "$renamed" = yes ] || fail "libgpod does not read the new title"
asked && fail "a question came with the rename"
quit_velmora
echo "journey noprefs_player passed"
