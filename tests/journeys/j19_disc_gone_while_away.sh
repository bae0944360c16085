#!/usr/bin/env bash
# A disc folder taken away while the main window is not up (the device pulled out, the
# device-connect window shown): once the device is back and the main window with it, the DVD
# tab no longer shows the disc's heading or its title.
# j19_disc_gone_while_away.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" disc_gone_while_away "$@"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs) ||
    fail "no fixture device"
"$here/make_disc.sh" "$VELMORA_VOLUMES/GONE_DVD"
no_welcome
start_velmora
wait_main_window

step "the DVD tab shows the disc's title"
dvd_tab=$(wait_ui 40 button dvdViewBtn_) || fail "no DVD tab"
click_line "$dvd_tab"
wait_ui 160 widget DVDItemView >/dev/null || fail "the disc's title never showed"

step "the device pulled out, the disc taken away, the device plugged back"
mkdir -p "$scratch/away"
mv "$volume" "$scratch/away/"
for _ in $(seq 80); do
    [ -z "$(ui widget MainWindow)" ] && [ -n "$(ui widget DeviceConnect)" ] && break
    sleep 0.25
done
[ -n "$(ui widget DeviceConnect)" ] || fail "no device-connect window after the unplug"
mv "$VELMORA_VOLUMES/GONE_DVD" "$scratch/away/"
sleep 4
mv "$scratch/away/$(basename "$volume")" "$VELMORA_VOLUMES/"
for _ in $(seq 160); do
    [ -n "$(ui widget MainWindow)" ] && break
    sleep 0.25
done
[ -n "$(ui widget MainWindow)" ] || fail "the main window did not come back"

step "the disc that went is shown no more"
sleep 4
screenshot back
[ -z "$(wait_item 4 DVDDriveListView GONE_DVD)" ] || fail "the disc is still listed"
[ -z "$(ui widget DVDItemView)" ] || fail "the title of the disc that went is still shown"
[ "$(ui label txtfMountPointName | cut -f3)" != GONE_DVD ] ||
    fail "the heading still names the disc that went"
quit_velmora keys
echo "journey disc_gone_while_away passed"
