#!/usr/bin/env bash
# A player (not a phone) set up by other software, holding only the database libgpod wrote: the
# first thing the user does is delete a track from the device's list (its menu's Delete, then
# OK). devlatch switches the player to manual management on its own, as for a drop, so no
# question waits on a flag nothing would set; the track is gone as libgpod reads the device.
# j27_noprefs_delete.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" noprefs_delete "$@"

named() { ui item CommonListView | awk -F'\t' -v t="$1" '$6 == t { print; exit }'; }

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Plain --shape noprefs) ||
    fail "gpod_fixture made no device"
# The serial number of the model libgpod wrote (a fifth-generation player).
printf '8K7410TUWUC' >"$volume/serial_number.txt"
[ ! -e "$volume/iPod_Control/iTunes/iTunesPrefs.plist" ] || fail "the device has preferences"
asked() { ui button "" Continue | grep -q .; }
no_welcome
start_velmora
wait_main_window

step "Song 2 deleted from the device's list"
row=$(wait_item_like 120 CommonListView "^Song 2$") || fail "Song 2 is not listed"
wait_lists_settled 10 || fail "the device list never settled"
row=$(wait_item_like 40 CommonListView "^Song 2$") || fail "the device list lost Song 2"
delete_row "$row"
question=no
for _ in $(seq 120); do
    asked && question=yes
    [ -z "$(named "Song 2")" ] && break
    sleep 0.25
done
sleep 1
asked && question=yes
screenshot deleted
[ "$question" = no ] || fail "the manual-management question came for a player devlatch switches"
[ -z "$(named "Song 2")" ] || fail "Song 2 is still listed"
[ -n "$(named "Song 1")" ] || fail "Song 1 is gone from the list"
quit_velmora

step "libgpod and devlatch read the device"
titles=$("$bin/device_tracks" "$volume" | awk -F'\t' '$1 == "gpod" { print $3 }' | sort)
[ "$(grep -c . <<<"$titles")" -eq 4 ] || fail "libgpod does not list four tracks: $titles"
! grep -qx "Song 2" <<<"$titles" || fail "libgpod still lists Song 2"
status=0
"$bin/devlatch" -is_check Plain >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "devlatch -is_check answered $status, not 1 (set)"
echo "journey noprefs_delete passed"
