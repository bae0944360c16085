#!/usr/bin/env bash
# A device that cannot take the files: Velmora runs under a file-size limit (SIGXFSZ ignored,
# so a write past it fails with EFBIG, as on a device whose file system is too small for the
# file). Three songs dropped on the device's Music row: the one that fits arrives byte for
# byte, the two that do not are listed in the failed-files window, both database readers
# agree, and nothing of the failed copies is left on the volume.
# j7_faults_full.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" faults_full "$@"
source "$here/j7_faults_steps.sh"

# The limit in KiB: above what the application itself writes (databases, defaults, the UI
# map), below the long songs.
limit_kib=400
make_device >/dev/null
volume=$(dirname "$(dirname "$(device_music)")")
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "sine=frequency=440:duration=3" -c:a libmp3lame -b:a 128k "$HOME/Music/fits.mp3"
for name in long-a long-b; do
    ff -f lavfi -i "sine=frequency=330:duration=40" -metadata title="$name" \
        -c:a libmp3lame -b:a 128k "$HOME/Music/$name.mp3"
done
[ "$(stat -c %s "$HOME/Music/long-a.mp3")" -gt $((limit_kib * 1024)) ] ||
    fail "the long songs are not longer than the limit"
no_welcome
before=$(device_locations ours)
[ "$before" = "$(device_locations gpod)" ] || fail "the readers disagree on the fresh device"
before_db=$(md5sum <"$volume/iPod_Control/iTunes/iTunesDB")
files_before=$(volume_files)

# The application and what it starts, under the limit; its log through a pipe, which no limit
# cuts short.
( ulimit -f "$limit_kib"; trap '' XFSZ; exec "$bin/Velmora" ) > >(cat >>"$log") 2>&1 &
velmora_pid=$!
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

step "three songs onto Music, two of them too long for the device"
first=$(wait_item 40 viewFolderList fits.mp3) || fail "fits.mp3 not in the folder list"
click_line "$first"
for name in long-a.mp3 long-b.mp3; do
    line=$(item_line viewFolderList "$name")
    [ -n "$line" ] || fail "$name not in the folder list"
    read -r x y < <(centre <<<"$line")
    xdotool keydown ctrl mousemove "$x" "$y" click 1 keyup ctrl
    sleep 0.4
done
read -r mx my < <(centre <<<"$music")
drag "$x" "$y" "$mx" "$my"

step "the failed-files window lists the two"
wait_ui 240 widget TransferFailedClueOnWnd >/dev/null || fail "no failed-files window"
sleep 0.6
listed=$(ui item tableView_ | awk -F'\t' '$4 == 0 { print $6 }' | sort)
[ "$listed" = "$(printf 'long-a.mp3\nlong-b.mp3')" ] || fail "the failed files listed: $listed"
headline=$(ui label textField_ | head -1 | cut -f3)
[[ "$headline" == *2* ]] || fail "the headline does not count two files: $headline"
screenshot failed-files
click_line "$(ui button btnOK_ | head -1)"
sleep 1

step "the song that fits arrived; the database is whole"
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree: $(arrived ours) / $(arrived gpod)"
[ "$(arrived ours | grep -c .)" -eq 1 ] || fail "not one new track: $(arrived ours)"
[ "$(md5sum <"$volume$(arrived ours)")" = "$(md5sum <"$HOME/Music/fits.mp3")" ] ||
    fail "the arrived file differs from fits.mp3"
[ "$(md5sum <"$volume/iPod_Control/iTunes/iTunesDB")" != "$before_db" ] ||
    fail "the device database was not rewritten"
# The one new file on the volume is the new track's: no partial or orphan copy.
new_files=$(comm -13 <(echo "$files_before") <(volume_files))
[ "$new_files" = "$(arrived ours)" ] || fail "new files on the volume: $new_files"
find "$volume" -name '*.new' -o -name '.*.??????' | grep -q . && fail "temporary files left on the volume"
quit_velmora
echo "journey faults_full passed"
