#!/usr/bin/env bash
# Library: two device tracks dragged onto the library's LIBRARY block arrive in the library's
# media folder byte for byte and are listed in the library pane; dragged back from the library
# onto the device's Music they arrive on the device (both database readers, byte for byte);
# hide-duplicates then takes them out of both lists and keeps the rest.
# j4_library.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" library "$@"

make_device >/dev/null
media=$HOME/Music/iTunes/Media
# Only the transferred tracks: the copy check leaves nothing of its probe behind.
media_files() { find "$media" -type f 2>/dev/null; }
media_sums() { media_files | tr '\n' '\0' | xargs -0r md5sum | cut -d' ' -f1 | sort; }
no_welcome
start_velmora
wait_main_window

# Both panes' track lists are "CommonListView"; the device's lies left of the library sidebar.
split_x() { ui widget iTunesCategoryOutline | head -1 | awk -F'\t' '{ print $(NF-3) }'; }
rows_of() {
    ui item CommonListView | awk -F'\t' -v s="$(split_x)" -v side="$1" \
        '(side == "device") == ($(NF-3) < s)'
}
# The first cell of a row with a text (the first column is a check box).
cell() { rows_of "$1" | awk -F'\t' -v r="$2" '$3 == r && $6 != ""' | sort -t$'\t' -k4,4n | head -1; }
# The first text of every row, one per line.
names_of() {
    rows_of "$1" | awk -F'\t' '$6 != ""' | sort -t$'\t' -k3,3n -k4,4n |
        awk -F'\t' '!seen[$3]++ { print $6 }'
}
block() { ui item "$1" | awk -F'\t' '$6 ~ /LIBRARY/' | head -1; }
wait_rows() {
    for _ in $(seq 80); do
        [ "$(rows_of "$1" | awk -F'\t' '{ print $3 }' | sort -u | wc -l)" -ge "$2" ] && return 0
        sleep 0.25
    done
    return 1
}

# Selects the first two rows of a side's list and drags them onto the map line TARGET.
drag_two() {
    local first second target=$2
    first=$(cell "$1" 0) second=$(cell "$1" 1)
    [ -n "$first" ] && [ -n "$second" ] || fail "no two rows in the $1 list"
    [ -n "$target" ] || fail "no place to drop the $1 rows"
    drag_range "$first" "$second" "$target"
}

step "two device tracks onto the library"
wait_rows device 2 || fail "the device list shows no tracks"
device_sums=$(sums_under "$(device_music)")
dragged=$(for row in 0 1; do cell device "$row" | cut -f6; done)
drag_two device "$(block iTunesCategoryOutline)"
for _ in $(seq 120); do
    [ "$(media_files | wc -l)" -ge 2 ] && break
    sleep 0.25
done
screenshot to-library
library_sums=$(media_sums)
[ "$(wc -l <<<"$library_sums")" -eq 2 ] || fail "expected 2 files in $media: $(media_files)"
foreign=$(comm -23 <(echo "$library_sums") <(echo "$device_sums") | wc -l)
[ "$foreign" -eq 0 ] || fail "$foreign library files differ from every device file"
[ "$(uniq <<<"$library_sums" | wc -l)" -eq 2 ] || fail "the same track arrived twice"
wait_rows library 2 || fail "the library pane does not list the tracks"
listed=$(rows_of library | cut -f6)
while IFS= read -r name; do
    grep -qxF "$name" <<<"$listed" || fail "the library pane does not list \"$name\""
done <<<"$dragged"

step "the two library tracks onto the device's Music"
music=$(wait_item 40 DeviceCategoryOutline Music) || fail "no Music row in the device sidebar"
volume=$(dirname "$(dirname "$(device_music)")")
before=$(device_locations ours)
[ "$before" = "$(device_locations gpod)" ] || fail "the readers disagree before the drag"
# New locations since the drag, as READER reads them.
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
drag_two library "$music"
for _ in $(seq 240); do
    [ "$(arrived ours | grep -c .)" -ge 2 ] && break
    sleep 0.25
done
sleep 1
screenshot to-device
[ "$(arrived ours | grep -c .)" -eq 2 ] || fail "not two new device tracks: $(arrived ours)"
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree: $(arrived ours) / $(arrived gpod)"
got=$(arrived ours | while IFS= read -r location; do md5sum <"$volume$location" | cut -d' ' -f1; done | sort)
[ "$got" = "$library_sums" ] || fail "the device's new files differ from the library's"

step "hide duplicates"
wait_rows device 6 || fail "the device list does not show the returned tracks"
kept=$(names_of device | sort -u | grep -vxF "$dragged" || true)
[ -n "$kept" ] || fail "every device track is a duplicate: nothing to keep"
box=$(wait_ui 20 button dupContBtn_) || fail "no hide-duplicates box"
click_mark "$box"
hidden() {
    ! names_of device | grep -xF "$dragged" >/dev/null &&
        ! names_of library | grep -xF "$dragged" >/dev/null
}
for _ in $(seq 80); do
    hidden && break
    sleep 0.25
done
sleep 0.5
screenshot hidden
hidden || fail "hide-duplicates left a duplicate listed"
shown=$(names_of device)
while IFS= read -r name; do
    grep -qxF "$name" <<<"$shown" || fail "hide-duplicates hid \"$name\", which the library lacks"
done <<<"$kept"

step "an album tile of the device's grid onto the library's grid"
click_mark "$box" # duplicates shown again
for side in deviceListIconSegCtl_ iTunesListIconSegCtl_; do
    icon=$(wait_button_under 40 "$side" 2 Icon) || fail "no Icon button under $side"
    click_line "$icon"
done
tile=$(wait_item_like 80 DeviceIconBrowser "Long Fields") ||
    fail "no Long Fields tile in the device's grid"
grid=$(wait_ui 40 widget iTunesIconBrowser) || fail "no grid in the library pane"
files_before=$(media_files | sort)
click_line "$tile"
sleep 0.3
drag_line "$tile" "$grid"
album_files=""
for _ in $(seq 160); do
    album_files=$(comm -13 <(echo "$files_before") <(media_files | sort))
    [ "$(grep -c . <<<"$album_files")" -ge 2 ] && break
    sleep 0.25
done
sleep 0.5
screenshot album
[ "$(grep -c . <<<"$album_files")" -eq 2 ] || fail "the album's two tracks did not arrive: $album_files"
want=$(for title in "Northern Road" "Lanterns"; do
    location=$("$bin/device_tracks" "$volume" |
        awk -F'\t' -v t="$title" '$1 == "gpod" && $3 == t { print $2; exit }')
    md5sum <"$volume$location"
done | sort)
got=$(while IFS= read -r file; do md5sum <"$file"; done <<<"$album_files" | sort)
[ "$got" = "$want" ] || fail "the album's files in the library differ from the device's"

quit_velmora
echo "journey library passed"
