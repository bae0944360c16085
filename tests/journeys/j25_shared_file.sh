#!/usr/bin/env bash
# Two tracks, one file: a device whose database, written by libgpod, lists "First Copy" and
# "Second Copy" on the same file. The user deletes "First Copy" from the device's list (its
# menu's Delete, then OK): "Second Copy" stays listed, and libgpod finds its file still there.
# j25_shared_file.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" shared_file "$@"

# The Name cell of the device list's row TITLE (the first column holds the check box).
named() { ui item CommonListView | awk -F'\t' -v t="$1" '$6 == t { print; exit }'; }

volume=$VELMORA_VOLUMES/Shared
mkdir -p "$volume/iPod_Control/iTunes" "$volume/iPod_Control/Device" \
    "$volume/iPod_Control/Music/F00"
printf 'ModelNumStr: MA450\n' >"$volume/iPod_Control/Device/SysInfo"
"$here/make_media.sh" "$HOME/Music"
"$bin/shared_file_device" "$volume" "$HOME/Music/song.mp3" || fail "libgpod wrote no device"
"$bin/devlatch" -check Shared >/dev/null || fail "devlatch could not set the flag"
[ "$(device_locations gpod | uniq | grep -c .)" -eq 1 ] || fail "the tracks do not share a file"
rm "$HOME/Music/"*
no_welcome
start_velmora
wait_main_window

step "First Copy deleted from the device's list"
row=$(wait_item_like 120 CommonListView "^First Copy$") || fail "First Copy is not listed"
wait_item_like 20 CommonListView "^Second Copy$" >/dev/null || fail "Second Copy is not listed"
delete_row "$row"
for _ in $(seq 80); do
    [ -z "$(named "First Copy")" ] && break
    sleep 0.25
done
sleep 1
screenshot deleted
[ -z "$(named "First Copy")" ] || fail "First Copy is still listed"
[ -n "$(named "Second Copy")" ] || fail "Second Copy is gone from the list"
quit_velmora

locations=$(device_locations gpod)
[ "$(grep -c . <<<"$locations")" -eq 1 ] || fail "the device does not list one track: $locations"
[ -f "$volume$locations" ] || fail "Second Copy's file $locations is gone from the device"
echo "journey shared_file passed"
