#!/usr/bin/env bash
# Start: the device-connect window picks the only device after two seconds, the main window
# shows the device with its capacity bar; Ctrl+Q quits and the view state is saved and
# restored at the next start. j1_start.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" start "$@"

make_device >/dev/null
step "first start"
start_velmora
wait_main_window
wait_ui 40 widget DeviceView >/dev/null || fail "no device pane"
wait_ui 40 widget capacityView_ >/dev/null || fail "no capacity bar"
for _ in $(seq 40); do
    free=$(ui label availableSizeTextField_ | cut -f3)
    [ -n "$free" ] && [ "$free" != "0.00 GB" ] && break
    sleep 0.25
done
[ -n "$free" ] && [ "$free" != "0.00 GB" ] || fail "the capacity bar shows no free space ($free)"
grep -q "cell double clicked\|device animation over" "$log" || fail "the device was not picked"
combo=$(ui widget cbxDevice_ | head -1)
[ -n "$combo" ] || fail "no device pop-up"
screenshot first

step "the device pane as a list, then quit"
list=$(seg_button deviceListIconSegCtl_ List)
[ -n "$list" ] || fail "no List button on the device pane"
click_line "$list"
sleep 0.6
quit_velmora keys
defaults_has saveDataBeforeQuit || fail "saveDataBeforeQuit not written"
defaults_has FolderDataSaveBeforeQuit || fail "FolderDataSaveBeforeQuit not written"

step "second start: the list view is restored"
start_velmora
wait_main_window
for _ in $(seq 80); do
    state=$(awk -F'\t' '$1 == "widget" { inside = ($2 == "deviceListIconSegCtl_") }
                        inside && $1 == "button" && $3 == "List" { print $4; exit }' "$VELMORA_UI_MAP")
    [ "$state" = 1 ] && break
    sleep 0.25
done
[ "$state" = 1 ] || fail "the device pane did not come back as a list"
screenshot second
quit_velmora keys
echo "journey start passed"
