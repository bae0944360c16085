#!/usr/bin/env bash
# The device pulled out while each command's dialog waits for the user (the backup's choice
# of destination, the failed eject's message, the missing folder of a transfer to the
# computer, the preferences): the application lives on, tells what it did not do and shows
# the device-connect window; plugged in again, the device comes back and the run goes on, a
# backup whose device came back before its OK too.
# j12_unplug_dialogs.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" unplug_dialogs "$@"
source "$here/j7_faults_steps.sh"

volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape prefs --tracks 5) ||
    fail "no device made"
mkdir -p "$HOME/Music/stick"
no_welcome
start_velmora
wait_main_window

alive() { kill -0 "$velmora_pid" 2>/dev/null || fail "Velmora ended $1"; }
# The n-th button of the map reading TEXT (message boxes name no buttons).
button_reading() { awk -F'\t' -v t="$1" '$1 == "button" && $3 == t { print; exit }' "$VELMORA_UI_MAP"; }
wait_button_reading() {
    local found
    for _ in $(seq "$1"); do
        found=$(button_reading "$2")
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}
# Pulled out with the dialog up: the main window goes, the device-connect window comes, and
# the dialog stays for the user to answer.
unplug_under() {
    unplug
    for _ in $(seq 80); do
        [ -z "$(ui widget MainWindow)" ] && [ -n "$(ui widget DeviceConnect)" ] && break
        sleep 0.25
    done
    [ -z "$(ui widget MainWindow)" ] || fail "the main window stayed after the unplug ($1)"
    [ -n "$(ui widget DeviceConnect)" ] || fail "no device-connect window after the unplug ($1)"
    alive "when the device went ($1)"
}
# The device back: the device-connect window picks it by itself and the main window returns.
plug_back() {
    plug
    for _ in $(seq 160); do
        [ -n "$(ui widget MainWindow)" ] && return 0
        sleep 0.25
    done
    fail "the main window did not come back with the device ($1)"
}
said_device_went() {
    grep -q "a command lost its device" "$log" || fail "nothing said the device went ($1)"
    local ok
    ok=$(wait_button_reading 40 OK) || fail "no message that the device went ($1)"
    screenshot "$1-told"
    click_line "$ok"
    sleep 0.5
}

step "File > Back Up Device, the device pulled out while the destination is asked"
menu_pick File "Back Up Device..."
continue=$(wait_ui 40 button continueBtn_) || fail "no backup question"
click_line "$continue"
wait_ui 40 button desOKBun_ >/dev/null || fail "no destination window"
unplug_under backup
screenshot backup-unplugged
click_line "$(ui button desOKBun_ | head -1)"
said_device_went backup
alive "after OK in the backup's dialog"
plug_back backup

step "Eject, the device pulled out while the failure is told"
sleep 1
click_line "$(wait_ui 40 button ejectDeviceBtn_)"
told=$(wait_button_reading 80 OK) || fail "no message about the eject"
unplug_under eject
click_line "$told"
sleep 0.5
alive "after the eject's message"
plug_back eject

step "To the computer into a folder gone, the device pulled out while it is told"
show_folder_list >/dev/null
stick=$(wait_item 40 viewFolderList stick) || fail "no folder stick in the list"
read -r x y < <(centre <<<"$stick")
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
for _ in $(seq 40); do
    [ -z "$(item_line viewFolderList stick)" ] && break
    sleep 0.25
done
[ -z "$(item_line viewFolderList stick)" ] || fail "the folder list did not open stick"
# The folder shown goes as an unplugged stick's does.
mv "$HOME/Music/stick" "$scratch/stick"
click_line "$(wait_ui 40 button toMacBtn_)"
refused=$(wait_button_reading 80 OK) || fail "no message about the refused folder"
unplug_under "to the computer"
click_line "$refused"
said_device_went tocomputer
[ -z "$(ls -A "$scratch/stick")" ] || fail "the transfer wrote into the folder: $(ls "$scratch/stick")"
[ ! -e "$HOME/Music/stick" ] || fail "the missing folder was made anew"
alive "after the transfer's message"
plug_back "to the computer"

step "Preferences, the device pulled out while they are open"
menu_pick Tessaway "Preferences..."
wait_ui 40 widget Preferences >/dev/null || fail "no preferences window"
unplug_under preferences
ok=$(awk -F'\t' '$1 == "widget" && $2 == "Preferences" { inside = 1 }
    inside && $1 == "button" && $3 == "OK" { print; exit }' "$VELMORA_UI_MAP")
[ -n "$ok" ] || fail "no OK in the preferences"
click_line "$ok"
sleep 0.5
alive "after OK in the preferences"
plug_back preferences

step "File > Back Up Device, the device pulled out and plugged back while the destination is asked"
lost_before=$(grep -c "a command lost its device" "$log" || true)
sleep 1
menu_pick File "Back Up Device..."
continue=$(wait_ui 40 button continueBtn_) || fail "no backup question"
click_line "$continue"
wait_ui 40 button desOKBun_ >/dev/null || fail "no destination window"
unplug_under "backup, plugged back"
plug_back "backup, plugged back"
click_line "$(ui button desOKBun_ | head -1)"
for _ in $(seq 240); do
    grep -q "The backup of Pod ended" "$log" && break
    sleep 0.25
done
note=$(grep "The backup of Pod ended" "$log" | head -1)
[[ "$note" == *"5 of its 5 items were copied to the library"* ]] ||
    fail "the backup did not go on with the device plugged back: ${note:-no note}"
[ "$(grep -c "a command lost its device" "$log")" -eq "$lost_before" ] ||
    fail "told the device plugged back was gone"
alive "after the backup with the device plugged back"

step "the run goes on: the device's tracks in its pane"
wait_item_like 80 DeviceCategoryOutline "Music" >/dev/null || fail "the device pane is empty"
screenshot back
quit_velmora keys
echo "journey unplug_dialogs passed"
