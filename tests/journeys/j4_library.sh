#!/usr/bin/env bash
# Library: two device tracks dragged onto the library's LIBRARY block arrive in the library's
# media folder byte for byte and are listed in the library pane.
# j4_library.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" library "$@"

make_device >/dev/null
media=$HOME/Music/iTunes/Media
# The copy check's probe track is removed from the library but its copy stays in the media
# folder; only the transferred tracks count here.
media_files() { find "$media" -type f ! -name 'IM_VYQ_Transfer_For_Test_Device_Porve.mp3' 2>/dev/null; }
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
block() { ui item "$1" | awk -F'\t' '$6 ~ /LIBRARY/' | head -1; }
wait_rows() {
    for _ in $(seq 80); do
        [ "$(rows_of "$1" | awk -F'\t' '{ print $3 }' | sort -u | wc -l)" -ge "$2" ] && return 0
        sleep 0.25
    done
    return 1
}

# Selects the first two rows of a side's list and drags them onto the LIBRARY block of OUTLINE.
drag_two() {
    local first second target x1 y1 x2 y2
    first=$(cell "$1" 0) second=$(cell "$1" 1) target=$(block "$2")
    [ -n "$first" ] && [ -n "$second" ] || fail "no two rows in the $1 list"
    [ -n "$target" ] || fail "no LIBRARY block in $2"
    click_line "$first"
    sleep 0.3
    read -r x1 y1 < <(centre <<<"$second")
    xdotool keydown shift mousemove "$x1" "$y1" click 1 keyup shift
    sleep 0.3
    read -r x1 y1 < <(centre <<<"$first")
    read -r x2 y2 < <(centre <<<"$target")
    drag "$x1" "$y1" "$x2" "$y2"
}

step "two device tracks onto the library"
wait_rows device 2 || fail "the device list shows no tracks"
device_sums=$(sums_under "$(device_music)")
dragged=$(for row in 0 1; do cell device "$row" | cut -f6; done)
drag_two device iTunesCategoryOutline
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

quit_velmora
echo "journey library passed"
