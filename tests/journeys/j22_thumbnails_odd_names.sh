#!/usr/bin/env bash
# A song whose name is not valid text (copied from an old Latin-1 disk) is shown among the
# thumbnails of its folder, as the folder list shows it, instead of being left out.
# j22_thumbnails_odd_names.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" thumbnails_odd_names "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame \
    "$HOME/Music/$(printf 'caf\xe9.mp3')" || fail "no song made"
no_welcome
start_on_folder_thumbnails
sleep 1.5
screenshot thumbnails

step "the song with the odd name is among them"
awk -F'\t' '$1 == "item" && $2 == "viewIconBrowser" && $6 ~ /^caf.*\.mp3$/' "$VELMORA_UI_MAP" |
    grep -q . || fail "no thumbnail for the song whose name is not valid text"
quit_velmora keys
echo "journey thumbnails_odd_names passed"
