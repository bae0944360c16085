#!/usr/bin/env bash
# Playlist drag: just after the start, the device's playlist "Road Trip", never selected, is
# dragged with the mouse onto the library sidebar's PLAYLISTS row: its three tracks are asked
# for in the library, and the device pane shows the playlist once the button is up.
# j16_playlist_drag.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" playlist_drag "$@"

make_device --rich >/dev/null
no_welcome
start_velmora
wait_main_window

step "Road Trip onto the library's PLAYLISTS"
road=$(wait_item 80 DeviceCategoryOutline "Road Trip") || fail "no Road Trip row in the device sidebar"
target=$(ui item iTunesCategoryOutline | awk -F'\t' '$6 ~ /PLAYLISTS/' | head -1)
[ -n "$target" ] || fail "no PLAYLISTS row in the library sidebar"
drag_line "$road" "$target"
line=""
for _ in $(seq 40); do
    line=$(grep "post drag notification" "$log" | tail -1 || true)
    [ -n "$line" ] && break
    sleep 0.25
done
screenshot dropped
[ -n "$line" ] || fail "the drag asked for nothing"
[ "$(grep -o '"srcDict"' <<<"$line" | wc -l)" -eq 3 ] || fail "not the playlist's 3 tracks: $line"
[ "$(grep -o '"playlistName":"Road Trip"' <<<"$line" | wc -l)" -eq 3 ] ||
    fail "the tracks are not Road Trip's: $line"
grep -q '"deviceID":"iTunesDisguiseID","type":"iTunes"' <<<"$line" || fail "not into the library: $line"
# The press selected the row; the device's list (left of the library sidebar) shows the
# playlist after the drag.
split=$(cut -f7 <<<"$target")
shown=""
for _ in $(seq 40); do
    shown=$(ui item CommonListView | awk -F'\t' -v s="$split" '$(NF-3) < s && $6 ~ /^Song / { print $6 }' |
        sort -u | tr '\n' ' ')
    [ "$shown" = "Song 1 Song 2 Song 3 " ] && break
    sleep 0.25
done
[ "$shown" = "Song 1 Song 2 Song 3 " ] || fail "the device pane does not show Road Trip: $shown"
echo "playlist drag journey passed"
