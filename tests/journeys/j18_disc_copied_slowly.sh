#!/usr/bin/env bash
# A disc folder copied in as a file manager copies it: the top folder, then an empty VIDEO_TS,
# then its files one by one. Once the copy ends, the disc's title shows as a tile.
# j18_disc_copied_slowly.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" disc_copied_slowly "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
"$here/make_disc.sh" "$scratch/SLOW_DVD"
no_welcome
start_velmora
wait_main_window

step "the DVD tab shown while the disc folder is copied in"
dvd_tab=$(wait_ui 40 button dvdViewBtn_) || fail "no DVD tab"
click_line "$dvd_tab"
sleep 1
disc=$VELMORA_VOLUMES/SLOW_DVD
mkdir "$disc"
sleep 1.5
mkdir "$disc/VIDEO_TS"
sleep 2
for file in "$scratch"/SLOW_DVD/VIDEO_TS/*; do
    cp "$file" "$disc/VIDEO_TS/"
    sleep 0.5
done

step "the disc is listed and its title shows"
row=$(wait_item 40 DVDDriveListView SLOW_DVD) || fail "the disc is not in the drive list"
click_line "$row"
wait_ui 40 widget DVDItemView >/dev/null || fail "the copied disc's title never showed"
quit_velmora keys
echo "journey disc_copied_slowly passed"
