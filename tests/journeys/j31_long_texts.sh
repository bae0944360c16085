#!/usr/bin/env bash
# Texts that do not fit: a player whose album tag runs to 600 characters, with a song titled
# over a line break, an hour-long song and an hour-long movie. The list shows each title on
# one line and the hour whole; the album opened from the grid is named in a heading cut to
# its room, the window keeping its width; the movie grid's captions are light on its dark
# ground. j31_long_texts.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" long_texts "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape oddtexts >/dev/null ||
    fail "no device made"
no_welcome
start_velmora
wait_main_window
window_width() { ui widget MainWindow | head -1 | awk -F'\t' '{ print $(NF-1) }'; }

step "the song list"
# A cell of the device's song list by its text, in any column.
cell() { awk -F'\t' -v t="$1" '$1 == "item" && $2 == "CommonListView" && $6 == t { print; exit }' \
    "$VELMORA_UI_MAP"; }
for _ in $(seq 80); do [ -n "$(cell "Hour Long")" ] && break; sleep 0.25; done
[ -n "$(cell "Hour Long")" ] || fail "no row Hour Long"
width=$(window_width)
screenshot list

step "the long album opened from the grid"
icon=$(seg_button deviceListIconSegCtl_ Icon)
[ -n "$icon" ] || fail "no Icon button on the device pane"
click_line "$icon"
tile=""
for _ in $(seq 80); do
    tile=$(awk -F'\t' '$1 == "item" && $2 == "DeviceIconBrowser" && $6 ~ /^Long album/ { print; exit }' \
        "$VELMORA_UI_MAP")
    [ -n "$tile" ] && break
    sleep 0.25
done
[ -n "$tile" ] || fail "no tile of the long album"
screenshot grid
read -r x y < <(centre <<<"$tile")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
wait_ui 80 label txfCategoryName >/dev/null || fail "the album list did not open"
cp "$VELMORA_UI_MAP" "$out/$journey-album-map.txt"
sleep 0.5
screenshot album
[ "$(window_width)" = "$width" ] || fail "the window went from $width to $(window_width) px"
heading=$(ui label txfCategoryName | head -1)
read -r hx _ hw _ < <(awk -F'\t' '{ print $(NF-3), $(NF-2), $(NF-1), $NF }' <<<"$heading")
read -r wx _ ww _ < <(ui widget gbxDevice_ | head -1 | awk -F'\t' '{ print $(NF-3), $(NF-2), $(NF-1), $NF }')
[ $((hx + hw)) -le $((wx + ww)) ] || fail "the heading runs past the device pane: $heading"

step "the movie grid"
movies=$(ui item DeviceCategoryOutline | awk -F'\t' '$6 == "Movies" { print; exit }')
[ -n "$movies" ] || fail "no Movies in the sidebar"
click_line "$movies"
sleep 1
# Each kind keeps its own view: the movies open as a list, shown as a grid by Icon.
icon=$(seg_button deviceListIconSegCtl_ Icon)
click_line "$icon"
for _ in $(seq 80); do
    [ -n "$(ui widget DeviceMediaView)" ] && break
    sleep 0.25
done
[ -n "$(ui widget DeviceMediaView)" ] || fail "the movie grid did not show"
sleep 1
screenshot movies
[ "$(window_width)" = "$width" ] || fail "the window went from $width to $(window_width) px"
quit_velmora
echo "journey long_texts passed"
