#!/usr/bin/env bash
# A folder shown as thumbnails is removed by another program: the pane says so, as the
# folder list does, and shows the nearest folder that is left.
# j23_thumbnails_folder_gone.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" thumbnails_folder_gone "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
mkdir -p "$HOME/Music/Old Rips"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame \
    "$HOME/Music/Old Rips/inner.mp3" || fail "no song made"
no_welcome
start_on_folder_thumbnails

step "the folder opened in the thumbnails"
cell=$(wait_item 40 viewIconBrowser "Old Rips") || fail "no thumbnail of the folder"
read -r x y < <(centre <<<"$cell")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
wait_item 40 viewIconBrowser inner.mp3 >/dev/null || fail "the folder did not open"

step "the folder removed while shown"
rm -rf "$HOME/Music/Old Rips"
for _ in $(seq 24); do
    ui label folderMessage | grep -q "Old Rips" && break
    sleep 0.25
done
screenshot gone
ui label folderMessage | grep -q "Old Rips" || fail "nothing says the folder is gone"
[ -z "$(item_line viewIconBrowser inner.mp3)" ] || fail "the song of the folder that went is still shown"
quit_velmora keys
echo "journey thumbnails_folder_gone passed"
