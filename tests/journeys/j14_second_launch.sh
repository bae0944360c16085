#!/usr/bin/env bash
# A second launch with a long configuration folder (90 bytes and more): File > Close takes the
# main window away, the launch from the desktop brings it back at once and ends, and the
# first run goes on. With the first stopped, a second launch says it cannot reach it and ends.
# j14_second_launch.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" second_launch "$@"

config=$HOME/.config
while [ "${#config}" -lt 90 ]; do config=$config/a-configuration-folder; done
export XDG_CONFIG_HOME=$config
defaults=$XDG_CONFIG_HOME/Velmora/Velmora.plist
"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape prefs --tracks 3 \
    >/dev/null || fail "no device made"
no_welcome
start_velmora
wait_main_window
sleep 1
shown() { xdotool search --onlyvisible --name "^Ombrelia Tessaway$" 2>/dev/null | grep -c .; }

step "File > Close"
menu_pick File Close
for _ in $(seq 40); do
    [ -z "$(ui widget MainWindow)" ] && break
    sleep 0.25
done
[ -z "$(ui widget MainWindow)" ] || fail "File > Close left the main window up"
[ "$(shown)" -eq 0 ] || fail "a window named Ombrelia Tessaway is still on the screen"
grep -q "QLocalServer::listen\|cannot reach this one" "$log" && fail "the first run does not listen"

step "a second launch from the desktop"
"$velmora_exe" >>"$log" 2>&1 &
second=$!
for _ in $(seq 40); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$second" 2>/dev/null && fail "the second launch did not end"
wait "$second" || fail "the second launch ended with status $?"
grep -q "a second launch came forward" "$log" || fail "the first run never heard the second"
wait_ui 40 widget MainWindow >/dev/null || fail "the main window did not come back"
[ "$(shown)" -ge 1 ] || fail "no window named Ombrelia Tessaway on the screen"
screenshot back

step "a second launch while the first is stopped"
kill -STOP "$velmora_pid"
"$velmora_exe" >"$scratch/second.out" 2>&1 &
second=$!
told=""
for _ in $(seq 80); do
    told=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -1) && [ -n "$told" ] && break
    sleep 0.25
done
[ -n "$told" ] || { kill -CONT "$velmora_pid"; fail "the second launch showed no message"; }
screenshot stopped-told
xdotool windowactivate --sync "$told" key Return 2>/dev/null || xdotool key Return
for _ in $(seq 40); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.25
done
kill -CONT "$velmora_pid"
kill -0 "$second" 2>/dev/null && fail "the second launch did not end after its message"
status=0
wait "$second" || status=$?
[ "$status" -ne 0 ] || fail "the second launch ended as if it had reached the first"
grep -q "already running but does not answer" "$scratch/second.out" ||
    fail "the second launch did not say why it ended: $(cat "$scratch/second.out")"
quit_velmora keys
echo "journey second_launch passed"
