#!/usr/bin/env bash
# A device set up by other software: libgpod wrote its database and nothing else, so it holds
# no preference files. song.mp3 dropped on it brings the manual-management question (a phone is
# not switched by devlatch); devlatch, run by hand, makes the preference file and sets the
# flag; the question's Continue comes alive, and the song arrives, as libgpod reads it back.
# j15_noprefs.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" noprefs "$@"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Plain --shape noprefs) ||
    fail "gpod_fixture made no device"
# Its serial number tells a phone, as the inquiry of an older device leaves it.
printf '8K7410TUVR0' >"$volume/serial_number.txt"
[ ! -e "$volume/iPod_Control/iTunes/iTunesPrefs.plist" ] || fail "the device has preferences"
start_with_media

step "song.mp3 onto the device: the question"
song=$(wait_item 40 viewFolderList song.mp3) || fail "song.mp3 not in the folder list"
click_line "$song"
sleep 0.4
drag_line "$song" "$music"
ask=$(wait_question 160 | head -1) || true
screenshot question
[ -n "$ask" ] || fail "no manual-management question (Continue / Cancel)"

step "devlatch sets the flag; Continue"
"$bin/devlatch" -check Plain >/dev/null || fail "devlatch could not set the flag"
[ -f "$volume/iPod_Control/iTunes/iTunesPrefs.plist" ] || fail "devlatch made no preferences"
# The question looks at the flag every second; its Continue then answers.
sleep 2.5
click_line "$ask"
for _ in $(seq 240); do
    [ "$(gpod_arrived | grep -c .)" -ge 1 ] && break
    sleep 0.25
done
sleep 1
screenshot song
[ "$(gpod_arrived | grep -c .)" -eq 1 ] || fail "the song did not arrive: $(gpod_arrived)"
[ "$(md5sum <"$volume$(gpod_arrived)")" = "$(md5sum <"$HOME/Music/song.mp3")" ] ||
    fail "the device's copy differs from song.mp3"
quit_velmora
echo "journey noprefs passed"
