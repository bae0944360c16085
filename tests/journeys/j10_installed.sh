#!/usr/bin/env bash
# The installed tree: the build installed into an empty prefix, then the installed Velmora
# started on a device not yet managed by hand, song.mp3 dragged from the folder pane onto its
# Music row (the transfer first switches manual management on with the installed devlatch),
# the track in the device database byte for byte, and Ctrl+Q. j10_installed.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" installed "$@"

prefix=$scratch/prefix
step "cmake --install into $prefix"
cmake --install "$bin/.." --prefix "$prefix" >"$out/installed-install.log" 2>&1 ||
    fail "cmake --install failed (see $out/installed-install.log)"
for program in Velmora devlatch Farconvoy; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not installed"
done
velmora_exe=$prefix/bin/Velmora

make_device --automatic >/dev/null
"$here/make_media.sh" "$HOME/Music"
no_welcome
before=$(device_locations ours)
start_velmora
wait_main_window

step "song.mp3 onto Music"
music=$(folder_list_and_music)
song=$(wait_item 40 viewFolderList song.mp3) || fail "song.mp3 not in the folder list"
click_line "$song"
sleep 0.4
drag_line "$song" "$music"
arrived() { comm -13 <(echo "$before") <(device_locations ours); }
for _ in $(seq 160); do
    [ "$(arrived | grep -c .)" -ge 1 ] && break
    sleep 0.25
done
[ "$(arrived | grep -c .)" -eq 1 ] || fail "the song did not arrive on the device"
volume=$(dirname "$(dirname "$(device_music)")")
[ "$(md5sum <"$volume$(arrived)")" = "$(md5sum <"$HOME/Music/song.mp3")" ] ||
    fail "the arrived file differs from song.mp3"
screenshot song
quit_velmora keys
echo "journey installed passed"
