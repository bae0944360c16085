#!/usr/bin/env bash
# Never stranded: with no device, Ctrl+Q quits from the device-connect window (the main
# window and its menu never shown) and from the first-start hint before it; with unfinished
# work recorded, Ctrl+Q quits from the resume window and the record stays; a second launch
# brings the running one forward and exits at once, status 0, while the first runs on.
# j9_stranded.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" stranded "$@"

# Answers the first-start hint and waits for the window named NAME.
answer_hint_then() {
    local hint
    if hint=$(wait_ui 40 button OKButton_); then
        sleep 0.3
        click_line "$hint"
    fi
    wait_ui 80 widget "$1" >/dev/null || fail "the window $1 never showed"
    sleep 0.5
}

# Presses Ctrl+Q in the window titled TITLE until the process ends; status 0 or fail.
ctrl_q_in() {
    local w
    for _ in 1 2 3; do
        for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            xdotool windowfocus --sync "$w" 2>/dev/null || true
        done
        xdotool key ctrl+q
        for _ in $(seq 12); do kill -0 "$velmora_pid" 2>/dev/null || break; sleep 0.25; done
        kill -0 "$velmora_pid" 2>/dev/null || break
    done
    kill -0 "$velmora_pid" 2>/dev/null && fail "Ctrl+Q did not quit from $1"
    wait "$velmora_pid" || fail "Velmora exited with status $?"
    velmora_pid=""
    rm -f "$VELMORA_UI_MAP"
}

step "no device: Ctrl+Q in the device-connect window"
start_velmora
answer_hint_then DeviceConnect
[ -z "$(ui widget MainWindow)" ] || fail "the main window shows without a device"
screenshot device-connect
ctrl_q_in "^Ombrelia Tessaway$"

step "Ctrl+Q in the first-start hint"
start_velmora
wait_ui 40 button OKButton_ >/dev/null || fail "no first-start hint"
sleep 0.5
ctrl_q_in "."

step "a second launch brings the first forward and exits"
start_velmora
answer_hint_then DeviceConnect
started=$(date +%s)
status=0
timeout 10 "$velmora_exe" >>"$log" 2>&1 || status=$?
[ "$status" -ne 124 ] || fail "the second launch ran on beside the first"
[ "$status" -eq 0 ] || fail "the second launch exited with status $status"
[ $(($(date +%s) - started)) -le 5 ] || fail "the second launch took more than 5 s to end"
kill -0 "$velmora_pid" 2>/dev/null || fail "the first launch ended"
grep -q "a second launch came forward" "$log" || fail "the first launch was not asked forward"
ctrl_q_in "^Ombrelia Tessaway$"

step "unfinished work: Ctrl+Q in the resume window keeps the record"
mkdir -p "$(dirname "$defaults")" "$HOME/Music"
: >"$HOME/Music/left.mp3"
cat >"$defaults" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>isLoadWelcomeWindowAtStart</key>
	<false/>
	<key>Transfer_Remained_files</key>
	<dict>
		<key>Data</key>
		<array>
			<dict>
				<key>srcDict</key>
				<dict><key>type</key><string>Mac</string>
				<key>path</key><string>$HOME/Music/left.mp3</string></dict>
				<key>dstDict</key>
				<dict><key>type</key><string>Device</string>
				<key>deviceID</key><string>000A27001B2C3D4E</string>
				<key>categoryID</key><string>1</string></dict>
			</dict>
		</array>
		<key>DeviceID</key><string>000A27001B2C3D4E</string>
		<key>DeviceName</key><string>Pod</string>
		<key>DeviceIcon</key><string>DNC_iPod_Classic</string>
	</dict>
</dict>
</plist>
PLIST
start_velmora
answer_hint_then IncompleteTransfer
screenshot resume
ctrl_q_in "."
grep -q "left.mp3" "$defaults" || fail "quitting from the resume window lost the record"
echo "journey stranded passed"
