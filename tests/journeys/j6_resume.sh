#!/usr/bin/env bash
# Interruption and resume: Velmora killed (SIGKILL) while it converts three videos for the
# device, and again while it copies sixteen large songs onto it. At each next start the resume
# window offers exactly the work left; Start finishes it, and every requested file is then on
# the device once: both database readers agree, no location twice, the copies byte for byte
# the sources (the videos converted, each at its own length), no file on the volume that the
# database does not list, nothing left in the temporary folder, no record of the work left.
# j6_resume.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" resume "$@"

make_device >/dev/null
no_welcome
volume=$(dirname "$(dirname "$(device_music)")")
music=$(device_music)
tmpdir="$HOME/Library/Quillmark Velmora/Temp Files"
parked=$scratch/parked
mkdir -p "$parked"

# Every file under the device's music folders, as a location relative to the volume.
volume_files() { find "$music" -type f | sed "s|^$volume||" | sort; }
before=$(device_locations gpod)
[ "$before" = "$(device_locations ours)" ] || fail "the readers disagree on the fresh device"
[ "$before" = "$(volume_files)" ] || fail "the fresh device holds files its database does not list"
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
# Waits until COUNT new tracks are listed, or until the run is over without them: the main
# window back for 3 s with no transfer or resume window.
wait_run() {
    local quiet=0
    for _ in $(seq 480); do
        [ "$(arrived gpod | grep -c .)" -ge "$1" ] && return 0
        if [ -n "$(ui widget MainWindow)" ] && [ -z "$(ui widget TransferAndConvertWndCtl)" ] &&
            [ -z "$(ui widget IncompleteTransfer)" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 12 ] && return 1
        else
            quiet=0
        fi
        sleep 0.25
    done
    return 1
}

# Converters the application has running now.
converters() { pgrep -P "$velmora_pid" Farconvoy || true; }

# Stops the application and its converters where they are (SIGSTOP), to look at the state
# the kill will leave.
frozen=""
freeze() {
    frozen=$(converters)
    kill -STOP "$velmora_pid" $frozen
}

# SIGKILL, as a crash or a power cut would end it; its converters must then stop by themselves.
kill_velmora() {
    kill -9 "$velmora_pid"
    wait "$velmora_pid" 2>/dev/null || true
    velmora_pid=""
    [ -n "$frozen" ] && kill -CONT $frozen
    for _ in $(seq 40); do
        [ -z "$(for p in $frozen; do kill -0 "$p" 2>/dev/null && echo "$p"; done)" ] && return 0
        sleep 0.25
    done
    for p in $frozen; do kill -9 "$p" 2>/dev/null || true; done
    fail "a converter outlived the killed application"
}

# Waits for the resume window of a new start; prints the names it lists.
offered() {
    local hint
    # A run that was killed never saw the start-up hint dismissed for good: it comes first.
    for _ in $(seq 160); do
        [ -n "$(ui widget IncompleteTransfer)" ] && break
        hint=$(ui button OKButton_ | head -1)
        [ -n "$hint" ] && { sleep 0.3; click_line "$hint"; }
        sleep 0.25
    done
    [ -n "$(ui widget IncompleteTransfer)" ] || fail "no resume window at the next start"
    sleep 1
    ui item tableView_ | awk -F'\t' '$4 == 0 { print $6 }' | sort
}

# Start, again if the window stays for long: its button answers once the device is found.
start_resume() {
    local start
    for _ in $(seq 6); do
        start=$(awk -F'\t' '$1 == "widget" && $2 == "IncompleteTransfer" { inside = 1 }
                            inside && $1 == "button" && $2 == "btnStart_" { print; exit }' \
            "$VELMORA_UI_MAP")
        [ -n "$start" ] || fail "no Start button in the resume window"
        click_line "$start"
        for _ in $(seq 32); do
            [ -z "$(ui widget IncompleteTransfer)" ] && return 0
            sleep 0.25
        done
    done
    fail "Start did not take the unfinished work"
}

# The device holds exactly the files its database lists, both readers agreeing, none twice.
device_consistent() {
    local listed
    listed=$(device_locations gpod)
    [ "$listed" = "$(device_locations ours)" ] || fail "the readers disagree ($1)"
    [ -z "$(uniq -d <<<"$listed")" ] || fail "a location is listed twice ($1): $(uniq -d <<<"$listed")"
    [ "$listed" = "$(volume_files)" ] ||
        fail "files on the volume the database does not list ($1): $(comm -13 <(echo "$listed") <(volume_files))"
    find "$volume" -name '.*' ! -name '.' | grep -q . &&
        fail "hidden (partial) files on the volume ($1): $(find "$volume" -name '.*')"
    return 0
}

no_record() {
    defaults_has Transfer_Remained_files && fail "the transfer record stays ($1)"
    defaults_has Convert_Remained_files && fail "the conversion record stays ($1)"
    [ ! -e "$(dirname "$defaults")/Transfer_Remained_files.journal" ] ||
        fail "the transfer journal stays ($1)"
}

step "three videos to convert; killed once the first is done and the second under way"
"$here/make_media.sh" "$HOME/Music"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=10 \
    -f lavfi -i "sine=frequency=740:duration=10" -c:v mpeg4 -q:v 4 -c:a libmp3lame -shortest \
    "$HOME/Music/long.avi"
videos="clip.avi long.avi two-audio.mkv"
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 -- "$1" | awk '{ print int($1 + 0.5) }'; }
want_lengths=$(for v in $videos; do length "$HOME/Music/$v"; done | sort -n)
start_velmora
wait_main_window
device_row=$(folder_list_and_music)
first=""
for v in $videos; do
    row=$(wait_item 40 viewFolderList "$v") || fail "$v not in the folder list"
    if [ -z "$first" ]; then
        click_line "$row"
        first=$row
    else
        read -r x y < <(centre <<<"$row")
        xdotool keydown ctrl mousemove "$x" "$y" click 1 keyup ctrl
    fi
    sleep 0.3
done
drag_line "$row" "$device_row"
outputs() { find "$tmpdir" -maxdepth 1 -type f 2>/dev/null | wc -l; }
for _ in $(seq 600); do
    [ "$(outputs)" -ge 2 ] && [ -n "$(converters)" ] && break
    sleep 0.1
done
[ "$(outputs)" -ge 2 ] && [ -n "$(converters)" ] ||
    fail "the conversion never reached its second file ($(outputs) outputs)"
freeze
# The newest output is the one under way; the older ones are whole.
converting=$(ls -t "$tmpdir" | head -1)
whole=$(ls -t "$tmpdir" | tail -n +2 | sed 's/\.mp4$//' | sort)
screenshot converting
kill_velmora
[ -z "$(arrived gpod)" ] || fail "tracks arrived before the conversions ended"

step "the next start offers the videos not yet converted; Start finishes them"
rm -f "$VELMORA_UI_MAP"
start_velmora
rows=$(offered)
screenshot offered-videos
want_rows=$(for v in $videos; do grep -qxF "${v%.*}" <<<"$whole" || echo "$v"; done | sort)
[ "$rows" = "$want_rows" ] || fail "the resume window offers [$rows], not [$want_rows] (converted: $whole)"
grep -qxF "${converting%.mp4}" <<<"$(for v in $rows; do echo "${v%.*}"; done)" ||
    fail "the interrupted $converting is not offered"
start_resume
# The question about the converted copies ends the run.
trash=$(wait_ui 480 button "" "Move to Trash") || fail "no question about the converted files"
click_line "$trash"
sleep 1
screenshot videos-done
device_consistent "after the videos"
[ "$(arrived gpod | grep -c .)" -eq 3 ] || fail "not three new tracks: $(arrived gpod)"
got_lengths=$(arrived gpod | while read -r location; do length "$volume$location"; done | sort -n)
[ "$got_lengths" = "$want_lengths" ] ||
    fail "the arrived videos last [$got_lengths] s, the sources [$want_lengths] s"
while read -r location; do
    codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 -- "$volume$location" | sort | tr '\n' ' ')
    [ "$codecs" = "aac h264 " ] || fail "$location holds $codecs"
done < <(arrived gpod)
[ -z "$(find "$tmpdir" -type f)" ] || fail "left in the temporary folder: $(ls -A "$tmpdir")"
quit_velmora
no_record "after the videos"

step "sixteen large songs to copy; killed while they are copied"
mv "$HOME/Music"/* "$parked"/
before=$(device_locations gpod)
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=300:duration=240" \
    -c:a libmp3lame -b:a 320k "$scratch/base.mp3"
songs=""
for n in $(seq -w 1 16); do
    ffmpeg -hide_banner -loglevel error -y -i "$scratch/base.mp3" -c copy \
        -metadata title="Long Song $n" "$HOME/Music/long-$n.mp3"
    songs="$songs long-$n.mp3"
done
want_sums=$(for s in $songs; do md5sum <"$HOME/Music/$s" | cut -d' ' -f1; done | sort)
[ "$(uniq <<<"$want_sums" | wc -l)" -eq 16 ] || fail "the songs are not sixteen different files"
start_velmora
wait_main_window
sleep 1
[ -z "$(ui widget IncompleteTransfer)" ] || fail "finished work offered again"
device_row=$(folder_list_and_music)
top=$(wait_item 40 viewFolderList long-01.mp3) || fail "long-01.mp3 not in the folder list"
bottom=$(wait_item 40 viewFolderList long-16.mp3) || fail "long-16.mp3 not in the folder list"
old_files=$(volume_files)
drag_range "$top" "$bottom" "$device_row"
# The copies take a fraction of a second: the second new file on the volume (the first may be
# the check that the device takes files) stops the application (SIGSTOP, looked for without a
# pause), so that the kill lands mid-copy.
shopt -s nullglob dotglob
had=("$music"/*/*)
deadline=$((SECONDS + 40))
while [ "$SECONDS" -lt "$deadline" ]; do
    now=("$music"/*/*)
    [ "${#now[@]}" -gt $((${#had[@]} + 1)) ] && break
done
freeze
shopt -u nullglob dotglob
at_kill=$(comm -13 <(echo "$old_files") <(volume_files) | grep -c . || true)
listed=$(arrived gpod | grep -c . || true)
record=$(defaults_has Transfer_Remained_files && echo yes || true)
kill_velmora
[ "$at_kill" -ge 2 ] || fail "the copy never started"
[ -n "$record" ] || fail "songs were copied with no record of the work"
[ "$listed" -lt 16 ] || fail "the copy ended before the kill"
step "killed with $at_kill new files on the volume, $listed of 16 songs in the database"

step "the next start offers the songs not yet on the device; Start finishes them"
rm -f "$VELMORA_UI_MAP"
start_velmora
rows=$(offered)
screenshot offered-songs
[ -n "$rows" ] || fail "the resume window lists nothing"
for r in $rows; do
    grep -qw -- "$r" <<<"$songs" || fail "the resume window offers $r, never asked for"
done
start_resume
wait_run 16 || fail "the songs did not arrive ($(arrived gpod | grep -c .) of 16)"
for _ in $(seq 80); do
    [ -z "$(ui widget TransferAndConvertWndCtl)" ] && break
    sleep 0.25
done
sleep 1
screenshot songs-done
device_consistent "after the songs"
got_sums=$(arrived gpod | while read -r location; do md5sum <"$volume$location" | cut -d' ' -f1; done | sort)
[ "$got_sums" = "$want_sums" ] ||
    fail "the device's new files are not the sixteen songs once each ($(arrived gpod | grep -c .) new)"
quit_velmora
no_record "after the songs"
echo "journey resume passed"
