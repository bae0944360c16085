#!/usr/bin/env bash
# A device whose volume fills: the volume is a small file system of its own (a tmpfs in a
# user and mount namespace of the journey's own) with room for about 92 of 100 songs of 16 KB.
# The 100 songs dropped on the device's Music row: every song that fits beside the database
# arrives byte for byte and is listed by both database readers, the failed-files window names
# each of the others, once, with the reason "no space", and nothing of them is left behind.
# With VELMORA_LONG_TAGS set (j7_faults_nospace_longtags.sh) the songs are 200 of about 12 KB,
# each behind about 2.4 KB of tags written by ffmpeg, onto room for about 150: the database
# that lists them grows with their tags, and what fits beside it is what arrives.
# j7_faults_nospace.sh BIN_DIR OUT_DIR
# Skipped (status 77) where no user namespace may be made.
if [ -z "${VELMORA_OWN_MOUNTS:-}" ]; then
    unshare -rm true 2>/dev/null || { echo "no mount namespace on this machine: skipped"; exit 77; }
    VELMORA_OWN_MOUNTS=1 exec unshare -rm "$0" "$@"
fi
name=faults_nospace
[ -n "${VELMORA_LONG_TAGS:-}" ] && name=faults_nospace_longtags
source "$(dirname "$0")/lib.sh" "$name" "$@"
source "$here/j7_faults_steps.sh"

if [ -n "${VELMORA_LONG_TAGS:-}" ]; then
    # Each song takes 12 KiB of the volume and about 6 KB of database: beside the database's
    # 64 KiB margin about 100 fit; reckoning 9 KB of database each left room for 12 of them.
    count=200 room_files=150 song_bytes=13312 duration=0.6 min_sent=95
else
    count=100 room_files=92 song_bytes=16384 duration=0.9 min_sent=70
fi
# An empty device written by libgpod, as the device's own software leaves it.
volume=$("$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape prefs --tracks 0) ||
    fail "gpod_fixture made no device"
# One stream behind a tag of its own per file: each file its own song.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$duration" \
    -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 "$scratch/stream.mp3"
if [ -n "${VELMORA_LONG_TAGS:-}" ]; then
    # Four texts of 600 characters; every song's tag the same size, so the songs are too.
    long=$(printf 'Long tag words %.0s' $(seq 40))
    tagged() {
        local n=$1 t
        t=$(printf 'Track %03d %s' "$n" "$long")
        ffmpeg -hide_banner -loglevel error -y -i "$scratch/stream.mp3" -c copy \
            -id3v2_version 3 -write_id3v1 0 -metadata title="${t:0:600}" \
            -metadata artist="${long:0:600}" -metadata album="Album ${long:0:594}" \
            -metadata composer="${long:0:600}" "$HOME/Music/$(printf 'track%03d.mp3' "$n")"
    }
    for n in $(seq "$count"); do tagged "$n" & (( n % 8 == 0 )) && wait; done
    wait
else
    python3 "$here/../../bench/journeys/make_tracks.py" "$scratch/stream.mp3" "$HOME/Music" "$count"
fi
for f in "$HOME/Music"/*.mp3; do
    [ "$(stat -c %s "$f")" -le "$song_bytes" ] || fail "$(basename "$f") is larger than 16 KB"
done

# The volume moved onto a tmpfs holding what it holds now plus room for 92 songs.
used_kib=$(du -sk "$volume" | cut -f1)
mv "$volume" "$scratch/volume-copy"
mkdir "$volume"
mount -t tmpfs -o size=$((used_kib + room_files * song_bytes / 1024 + 64))k tmpfs "$volume"
# Unmounted before the scratch folder goes, whatever the outcome.
trap 'status=$?; umount -l "$volume" 2>/dev/null; set +e; (exit "$status"); on_exit' EXIT
cp -a "$scratch/volume-copy/." "$volume/"
rm -rf "$scratch/volume-copy"

no_welcome
before=$(device_locations ours)
[ "$before" = "$(device_locations gpod)" ] || fail "the readers disagree on the fresh device"
files_before=$(volume_files)
start_velmora
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

step "all $count songs onto Music"
wait_item 80 viewFolderList track001.mp3 >/dev/null || fail "track001.mp3 not in the folder list"
# The folder is read on a worker: let the list settle before the first row is taken.
sleep 1
last=$(select_down_to viewFolderList track001.mp3 "$(printf 'track%03d.mp3' "$count")")
drag_line "$last" "$music"

step "the failed-files window names each song left out, for want of space"
wait_ui 480 widget TransferFailedClueOnWnd >/dev/null || fail "no failed-files window"
sleep 0.6
headline=$(ui label textField_ | head -1 | cut -f3)
failed=$(grep -o '[0-9]\+' <<<"$headline" | head -1)
[ -n "$failed" ] || fail "the headline counts no files: $headline"
# The list shows some rows at a time: read them, scroll by the wheel, until all are read.
rows=$scratch/failed-rows
: >"$rows"
table=$(wait_ui 20 widget tableView_) || fail "no list in the failed-files window"
read -r tx ty < <(centre <<<"$table")
for _ in $(seq 90); do
    ui item tableView_ | awk -F'\t' '{ print $3 "\t" $4 "\t" $6 }' >>"$rows"
    sort -u -o "$rows" "$rows"
    [ "$(awk -F'\t' '$2 == 0' "$rows" | wc -l)" -ge "$failed" ] && break
    xdotool mousemove "$tx" "$ty" click --repeat 3 5
    sleep 0.5
done
screenshot failed-files
names=$(awk -F'\t' '$2 == 0 { print $3 }' "$rows" | sort)
[ "$(grep -c . <<<"$names")" -eq "$failed" ] ||
    fail "the window lists $(grep -c . <<<"$names") files, its headline $failed"
[ "$(uniq -d <<<"$names")" = "" ] || fail "files listed twice: $(uniq -d <<<"$names")"
awk -F'\t' '$2 == 2 && $3 !~ /no space/ { print }' "$rows" | grep -q . &&
    fail "reasons other than no space: $(awk -F'\t' '$2 == 2 { print $3 }' "$rows" | sort -u)"
[ "$(awk -F'\t' '$2 == 2' "$rows" | wc -l)" -eq "$failed" ] || fail "not every failed file has a reason"
click_line "$(ui button btnOK_ | head -1)"
sleep 1

step "what fits arrived; both readers agree; the left-out songs are the rest"
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
for _ in $(seq 40); do
    [ -z "$(ui widget TransferAndConvertWndCtl)" ] && break
    sleep 0.25
done
new=$(arrived ours)
[ "$new" = "$(arrived gpod)" ] || fail "the readers disagree: $new / $(arrived gpod)"
sent=$(grep -c . <<<"$new" || true)
[ $((sent + failed)) -eq "$count" ] || fail "$sent arrived and $failed failed of $count"
[ "$sent" -ge "$min_sent" ] || fail "only $sent songs arrived where at least $min_sent fit"
# Songs go in their order: the ones left out are the last.
[ "$names" = "$(seq $((sent + 1)) "$count" | xargs -r printf 'track%03d.mp3\n')" ] ||
    fail "the files left out are not the last $failed: $names"
got=$(while read -r location; do md5sum <"$volume$location"; done <<<"$new" | sort)
want=$(for n in $(seq "$sent"); do md5sum <"$HOME/Music/$(printf 'track%03d.mp3' "$n")"; done | sort)
[ "$got" = "$want" ] || fail "the arrived files differ from the first $sent songs"
new_files=$(comm -13 <(echo "$files_before") <(volume_files))
[ "$new_files" = "$new" ] || fail "files on the volume beside the new tracks: $(comm -13 <(echo "$new") <(echo "$new_files"))"
find "$volume" -name '*.new' -o -name '.*.??????' | grep -q . && fail "temporary files left on the volume"
quit_velmora
echo "journey $name passed ($sent arrived, $failed named for want of space)"
