#!/usr/bin/env bash
# 200 MP3 tracks (about 1 GiB) dragged from the computer folder onto the device's Music row in
# the real windows, timed from the drop until all 200 are in the device database and the
# transfer window is gone; beside `cp` of the same files to the same volume in the same run,
# before and after (the page cache cannot be dropped without root). The application measures
# its main thread's answer itself (VELMORA_LATENCY_LOG): a 100-ms timer's lateness. Besides the
# drop to the window gone, it reports the drop to the database that lists all 200 in place.
# todevice_bench.sh BIN_DIR OUT_DIR    (TRACKS=n for a shorter run; SECONDS_EACH=s for shorter
# files; DEVICE_TRACKS=n for a device that already holds n tracks, whose database write then
# joins the floor twice: a durable copy of the database file as the device has it at the end,
# and one real write of that database by the library the service writes with)
source "$(dirname "$0")/../../tests/journeys/lib.sh" todevice_bench "$@"

tracks=${TRACKS:-200}
seconds=${SECONDS_EACH:-336}
device_tracks=${DEVICE_TRACKS:-0}
target=0.80
music=$HOME/Music
report=$out/todevice_bench.txt
now_ms() { date +%s%3N; }
say() { echo "$*" | tee -a "$report"; }
: >"$report"

step "$tracks MP3 tracks of $seconds s"
# One stream at 128 kb/s (336 s: 5.4 MB), then each track behind its own tag.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$seconds" \
    -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 "$scratch/stream.mp3"
python3 "$(dirname "$0")/make_tracks.py" "$scratch/stream.mp3" "$music" "$tracks"
rm -f "$scratch/stream.mp3"
# On disk before anything is timed, so that their write-back does not fall into a run.
sync -- "$music"/*.mp3 "$music"
bytes=$(du -cb "$music"/*.mp3 | tail -1 | cut -f1)
ffprobe -v error -show_entries format=format_name -of csv=p=0 -- "$music/track001.mp3" |
    grep -qx mp3 || fail "the made tracks do not read as MP3"

if [ "$device_tracks" -gt 0 ]; then
    make_device --tracks "$device_tracks" >/dev/null
else
    make_device >/dev/null
fi
volume=$(dirname "$(dirname "$(device_music)")")

# cp of the same files into a scratch folder of the volume; prints "cp_ms cp_fsync_ms", the
# second with each copy and the folder on disk, as the application leaves its copies.
cp_run() {
    local dir=$volume/cp-scratch t0 t1 t2
    mkdir "$dir"
    t0=$(now_ms)
    cp -- "$music"/*.mp3 "$dir"/
    t1=$(now_ms)
    sync -- "$dir"/*.mp3 "$dir"
    t2=$(now_ms)
    rm -rf "$dir"
    sync -- "$volume"
    echo "$((t1 - t0)) $((t2 - t0))"
}

step "cp before"
floor=$(cp_run)
read -r cp_before cp_sync_before <<<"$floor"

step "Velmora: the Folder tab, as a list"
no_welcome
before=$(device_locations ours)
export VELMORA_LATENCY_LOG=$scratch/latency.txt
start_velmora
wait_main_window
# A device of many tracks fills its list for a while; a click meanwhile lands on a stale map.
wait_lists_settled 60 || fail "the lists never settled"
music_row=$(folder_list_and_music)
first=$(wait_item 80 viewFolderList track001.mp3) || fail "track001.mp3 not in the folder list"

step "all $tracks selected and dropped on Music"
# The list takes no keys: the first row clicked, the list scrolled to its last row by the
# wheel, and that one shift-clicked; the drag starts from it.
last_name=$(printf 'track%03d.mp3' "$tracks")
# The folder is read on a worker: let the list settle before the first row is taken.
sleep 1
last=$(select_down_to viewFolderList track001.mp3 "$last_name")
read -r lx ly < <(centre <<<"$last")
read -r mx my < <(centre <<<"$music_row")
# The drop is the drag's last step.
drag "$lx" "$ly" "$mx" "$my"
t_drop=$(now_ms)
# The drop's request lists every file it sends (the log of VELMORA_DEBUG).
for _ in $(seq 40); do
    grep -q "post drag notification" "$log" && break
    sleep 0.25
done
dropped=$(grep -m1 "post drag notification" "$log" | grep -o '"type":"Mac"' | grep -c . || true)
[ "$dropped" -eq "$tracks" ] || fail "the drop carried $dropped files, not $tracks"

arrived_count() { comm -13 <(echo "$before") <(device_locations ours) | grep -c . || true; }
# The window itself, by its title in each state: the UI map is rewritten only every 300 ms.
transfer_window_shown() {
    xdotool search --onlyvisible --name '^(Analysis|Transfer|Convert)$' >/dev/null 2>&1
}
database_state() { stat -c '%i %s %y' -- "$volume/iPod_Control/iTunes/iTunesDB"; }
# Done when the window is gone and the database then held all the files; the window gone with
# fewer is a failure after 30 more looks. A database of many tracks takes a while to read, so
# only the window is watched while it shows; once it is gone, the database as it was at that
# moment (the same file, unchanged after the count) is counted, and that moment is the end.
t_done="" seen=0 gone=0 deadline=$(($(now_ms) + 900000))
while [ "$(now_ms)" -lt "$deadline" ]; do
    if transfer_window_shown; then
        seen=1 gone=0
        sleep 0.02
        continue
    fi
    t_gone=$(now_ms)
    state=$(database_state)
    count=$(arrived_count)
    if [ "$count" -ge "$tracks" ] && [ "$state" = "$(database_state)" ]; then
        t_done=$t_gone
        break
    elif [ "$seen" = 1 ] && [ $((++gone)) -gt 30 ]; then
        break
    fi
    sleep 0.1
done
[ -n "$t_done" ] || fail "$(arrived_count) of $tracks tracks arrived"
screenshot done

step "checks"
new=$(comm -13 <(echo "$before") <(device_locations ours))
[ "$(grep -c . <<<"$new")" -eq "$tracks" ] || fail "not $tracks new tracks: $(grep -c . <<<"$new")"
[ "$new" = "$(comm -13 <(echo "$before") <(device_locations gpod))" ] ||
    fail "the readers disagree on the new tracks"
got=$(while read -r location; do md5sum <"$volume$location"; done <<<"$new" | sort)
[ "$got" = "$(for f in "$music"/*.mp3; do md5sum <"$f"; done | sort)" ] ||
    fail "the arrived files differ from the sources"
find "$volume" -name '*.new.*' -o -name '*.part' | grep -q . && fail "partial files left"

# Where the time went, from the files' own times: the first and the last copy placed on
# the device, the database's write (its modification time, which a write sets as it begins:
# one write of the whole file, about 0.2 s for 70 MB here), and its rename into place (its
# change time), which follows the sync of every copy and of the database itself: from then on
# every file is in the device database on disk, all that is left is the sync of its folder.
copies=$(while read -r location; do find "$volume$location" -printf '%T@\n'; done <<<"$new" | sort -g)
first_copy=$(awk 'NR == 1 { printf "%.0f", $1 * 1000 }' <<<"$copies")
last_copy=$(awk 'END { printf "%.0f", $1 * 1000 }' <<<"$copies")
database=$(find "$volume/iPod_Control/iTunes/iTunesDB" -printf '%T@\n' | awk '{ printf "%.0f", $1 * 1000 }')
placed=$(find "$volume/iPod_Control/iTunes/iTunesDB" -printf '%C@\n' | awk '{ printf "%.0f", $1 * 1000 }')

quit_velmora
[ -s "$scratch/latency.txt" ] || fail "no latency figures written at quit"

step "cp after"
floor=$(cp_run)
read -r cp_after cp_sync_after <<<"$floor"

# One write of the database as it now is: its bytes copied and made durable on the volume.
db_write_ms() {
    local t0 t1
    t0=$(now_ms)
    cp -- "$volume/iPod_Control/iTunes/iTunesDB" "$volume/db-scratch"
    sync -- "$volume/db-scratch" "$volume"
    t1=$(now_ms)
    rm -f "$volume/db-scratch"
    echo "$((t1 - t0))"
}
db_ms=$(db_write_ms)
# One real write of the device's database as it now is, by the service's own library.
read -r gpod_ms gpod_tracks < <("$bin/device_db_write" "$volume") ||
    fail "the floor's database write failed"

# Lateness figures of the ticks from FROM_MS to TO_MS: "ticks max_ms p99_ms over_100ms".
lateness() {
    awk -v from="$1" -v to="$2" '$1 == "tick" && $2 >= from && $2 <= to { print $3 }' \
        "$scratch/latency.txt" | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print 0, 0, 0, 0; exit }
            r = int(0.99 * NR); if (r < 0.99 * NR) r++; if (r < 1) r = 1
            over = 0; for (i = 1; i <= NR; i++) if (v[i] > 100) over++
            print NR, v[NR], v[r], over }'
}
read -r lt_ticks lt_max lt_p99 lt_over < <(lateness "$t_drop" "$t_done")
run_summary=$(awk '$1 != "tick" { printf "%s %s  ", $1, $2 }' "$scratch/latency.txt")

velmora_ms=$((t_done - t_drop))
mib() { awk -v b="$bytes" -v ms="$1" 'BEGIN { printf "%.1f", b / 1048576 / (ms / 1000) }'; }
ratio() { awk -v floor="$1" -v ms="$velmora_ms" 'BEGIN { printf "%.2f", floor / ms }'; }
verdict() { awk -v r="$1" -v t="$target" 'BEGIN { print (r >= t ? "met" : "MISSED") }'; }
say ""
say "$tracks tracks, $((bytes / 1048576)) MiB, computer folder to device, one filesystem"
printf '%-34s %9s %9s %8s %8s\n' run "time ms" "MiB/s" ratio target | tee -a "$report"
row() { printf '%-34s %9s %9s %8s\n' "$1" "$2" "$(mib "$2")" "${3:-}" | tee -a "$report"; }
row "Velmora drop to done" "$velmora_ms"
for floor in "cp (before)=$cp_before" "cp (after)=$cp_after" \
    "cp + fsync (before)=$cp_sync_before" "cp + fsync (after)=$cp_sync_after" \
    "cp + fsync + database (before)=$((cp_sync_before + db_ms))" \
    "cp + fsync + database (after)=$((cp_sync_after + db_ms))" \
    "cp + fsync + db write (before)=$((cp_sync_before + gpod_ms))" \
    "cp + fsync + db write (after)=$((cp_sync_after + gpod_ms))"; do
    name=${floor%=*} ms=${floor#*=}
    row "$name" "$ms" "$(ratio "$ms")x"
done
# The target is against the faster durable cp: the application's copies are on disk when done.
best=$((cp_sync_before < cp_sync_after ? cp_sync_before : cp_sync_after))
say "throughput against cp + fsync (faster run): $(ratio "$best")x, target ${target}x: $(verdict "$(ratio "$best")")"
say "database file copied durably: $db_ms ms for $(stat -c %s "$volume/iPod_Control/iTunes/iTunesDB") bytes; end to end against cp + fsync + database (faster run): $(awk -v f="$((best + db_ms))" -v ms="$velmora_ms" 'BEGIN { printf "%.2f", ms / f }')x the floor"
say "database write: $gpod_ms ms for $gpod_tracks tracks; end to end against cp + fsync + db write (faster run): $(awk -v f="$((best + gpod_ms))" -v ms="$velmora_ms" 'BEGIN { printf "%.2f", ms / f }')x the floor"
say "drop to first copy $((first_copy - t_drop)) ms, copies $((last_copy - first_copy)) ms, to database write begun $((database - last_copy)) ms, to database written, synced and in place $((placed - database)) ms, to window gone $((t_done - placed)) ms"
# Two ends: every file in the device database on disk (what the user waits for), and the
# transfer window gone, which it does 1 s after the run's end by design (it shows the finished
# run for that second), so that second is in the second figure and not in the first.
floor=$((best + gpod_ms))
placed_ms=$((placed - t_drop))
times() { awk -v f="$floor" -v ms="$1" 'BEGIN { printf "%.2f", ms / f }'; }
say "floor: cp + fsync (faster run) $best ms + one database write $gpod_ms ms = $floor ms"
say "drop to every file in the device database on disk: $placed_ms ms, $(times "$placed_ms")x the floor"
say "drop to the transfer window gone: $velmora_ms ms, $(times "$velmora_ms")x the floor (it includes the window's 1-s stay after the finish, which it keeps by design)"
say "main thread, 100-ms timer, drop to done: $lt_ticks ticks, late max ${lt_max} ms, p99 ${lt_p99} ms, $lt_over over 100 ms"
say "main thread, whole run: $run_summary"
late=$(awk -v from="$t_drop" -v to="$t_done" '$1 == "tick" && $2 >= from && $2 <= to && $3 > 100 {
    printf " %.0f ms at +%d ms;", $3, $2 - from }' "$scratch/latency.txt")
[ -z "$late" ] || say "ticks over 100 ms late, from the drop:$late"
echo "report: $report"
