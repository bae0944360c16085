#!/usr/bin/env bash
# Computer folder to device: an MP3 and an M4A dragged from the folder pane onto the device
# sidebar's Music row arrive as tracks (both database readers agree) whose files are byte for
# byte the sources; an AVI in MPEG-4 and an MKV in H.264 with two AC-3 tracks arrive converted
# to H.264 Baseline and AAC within the model's 640x480; the converted MKV plays to the end in
# the device pane's embedded player, its slider's knob moving, and the player reports its stop.
# j2_todevice.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" todevice "$@"

make_device >/dev/null
"$here/make_media.sh" "$HOME/Music"
no_welcome
before=$(device_locations ours)
[ "$before" = "$(device_locations gpod)" ] || fail "the readers disagree on the fresh device"
start_velmora
wait_main_window

step "the Folder tab, as a list"
music=$(folder_list_and_music)

# New locations since the start, as READER reads them.
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
# Waits until COUNT new tracks are in the database.
wait_tracks() {
    for _ in $(seq "$2"); do
        [ "$(arrived ours | grep -c .)" -ge "$1" ] && return 0
        sleep 0.25
    done
    return 1
}
volume=$(dirname "$(dirname "$(device_music)")")

step "song.mp3 and tune.m4a onto Music"
song=$(wait_item 40 viewFolderList song.mp3) || fail "song.mp3 not in the folder list"
tune=$(item_line viewFolderList tune.m4a)
[ -n "$tune" ] || fail "tune.m4a not in the folder list"
click_line "$song"
read -r tx ty < <(centre <<<"$tune")
xdotool keydown ctrl mousemove "$tx" "$ty" click 1 keyup ctrl
sleep 0.4
read -r mx my < <(centre <<<"$music")
drag "$tx" "$ty" "$mx" "$my"
wait_tracks 2 160 || fail "the two songs did not arrive ($(arrived ours | grep -c .) tracks)"
sleep 1
screenshot songs
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree: $(arrived ours) / $(arrived gpod)"
[ "$(arrived ours | grep -c .)" -eq 2 ] || fail "not two new tracks: $(arrived ours)"
got=$(arrived ours | while read -r location; do md5sum <"$volume$location"; done | sort)
want=$(md5sum <"$HOME/Music/song.mp3"; md5sum <"$HOME/Music/tune.m4a")
[ "$got" = "$(sort <<<"$want")" ] || fail "the arrived files differ from the sources"

# Drags NAME from the folder list onto Music and waits until COUNT new tracks are in.
drop_on_music() {
    local line x y
    line=$(item_line viewFolderList "$1")
    [ -n "$line" ] || fail "$1 not in the folder list"
    click_line "$line"
    sleep 0.4
    read -r x y < <(centre <<<"$line")
    drag "$x" "$y" "$mx" "$my"
    wait_tracks "$2" 300 || fail "the converted $1 did not arrive"
    sleep 1
}

step "clip.avi onto Music: converted"
drop_on_music clip.avi 3
screenshot clip
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree after the clip"
video=""
while read -r location; do
    case $(md5sum <"$volume$location") in
    "$(md5sum <"$HOME/Music/song.mp3")" | "$(md5sum <"$HOME/Music/tune.m4a")") ;;
    *) video=$volume$location ;;
    esac
done < <(arrived ours)
[ -n "$video" ] || fail "no converted file among the new tracks"
# A converted video: H.264 Baseline and AAC, no larger than the model plays (640x480).
check_converted() {
    local file=$1 size
    probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of csv=p=0 -- "$file"; }
    [ "$(probe v:0 codec_name,profile)" = "h264,Constrained Baseline" ] ||
        [ "$(probe v:0 codec_name,profile)" = "h264,Baseline" ] ||
        fail "$(basename "$file"): video is $(probe v:0 codec_name,profile)"
    [ "$(probe a:0 codec_name)" = aac ] || fail "$(basename "$file"): audio is $(probe a:0 codec_name)"
    size=$(probe v:0 width,height)
    [ "${size%,*}" -le 640 ] && [ "${size#*,}" -le 480 ] || fail "$(basename "$file") is $size"
}
check_converted "$video"
step "the converted copy is not kept"
trash=""
for _ in $(seq 40); do
    trash=$(awk -F'\t' '$1 == "button" && $3 == "Move to Trash" { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$trash" ] && break
    sleep 0.25
done
[ -n "$trash" ] || fail "no question about the converted files"
click_line "$trash"
sleep 1
[ -f "$video" ] || fail "the device lost the converted clip"
find "$volume" -name '*.tmp*' -o -name '*.part' | grep -q . && fail "partial files left"

step "two-audio.mkv onto Music: converted"
known=$(arrived ours)
drop_on_music two-audio.mkv 4
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree after the MKV"
movie=$(comm -13 <(echo "$known") <(arrived ours))
[ "$(grep -c . <<<"$movie")" -eq 1 ] || fail "not one new track for the MKV: $movie"
movie=$volume$movie
check_converted "$movie"
[ "$(ffprobe -v error -show_entries format=duration -of csv=p=0 -- "$movie" | cut -d. -f1)" -ge 2 ] ||
    fail "the converted MKV is cut short"
for _ in $(seq 20); do
    trash=$(awk -F'\t' '$1 == "button" && $3 == "Move to Trash" { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$trash" ] && { click_line "$trash"; break; }
    sleep 0.25
done
sleep 0.5
[ -f "$movie" ] || fail "the device lost the converted MKV"

step "the converted MKV plays to the end in the embedded player"
# Listed where the device keeps it, under Music (where it was dropped) or Movies.
row=""
for category in Music Movies; do
    line=$(wait_item 40 DeviceCategoryOutline "$category") || fail "no $category row in the device sidebar"
    click_line "$line"
    for _ in $(seq 16); do
        row=$(ui item CommonListView | awk -F'\t' '$6 ~ /two-audio/ { print; exit }')
        [ -n "$row" ] && break 2
        sleep 0.25
    done
done
[ -n "$row" ] || fail "the converted MKV is not listed on the device"
read -r rx ry < <(centre <<<"$row")
xdotool mousemove "$rx" "$ry" click --repeat 2 --delay 80 1
stops() { grep -c "play stopped." "$log" || true; }
stops_before=$(stops)
# The player area opens under the list; the control bar shows while the mouse is over it.
for _ in $(seq 40); do
    host=$(ui widget viewPlayer | sort -t$'\t' -k4,4n | head -1)
    [ -n "$host" ] && [ "$(awk -F'\t' '{ print $NF }' <<<"$host")" -gt 40 ] && break
    sleep 0.1
done
read -r px py < <(centre <<<"$host")
xdotool mousemove "$px" "$py" mousemove "$((px + 1))" "$py"
for _ in $(seq 60); do [ "$(stops)" -gt "$stops_before" ] && break; sleep 0.1; done
[ "$(stops)" -gt "$stops_before" ] || fail "the first play never reached its end"

# Played again from the bar's own button, the knob watched in the map the whole way.
play=$(wait_ui 20 button btnPlay_) || fail "no play button on the player's bar"
start_x=$(ui widget sliderKnob_ | head -1 | awk -F'\t' '{ print $(NF-3) }')
[ -n "$start_x" ] || fail "no slider knob on the player's bar"
stops_before=$(stops)
click_line "$play"
knob_xs=""
for _ in $(seq 80); do
    knob_xs+="$(ui widget sliderKnob_ | head -1 | awk -F'\t' '{ print $(NF-3) }') "
    [ "$(stops)" -gt "$stops_before" ] && break
    sleep 0.1
done
screenshot played
echo "knob from $start_x: $knob_xs"
[ "$(stops)" -gt "$stops_before" ] || fail "the player never reported its stop"
read -r -a xs <<<"$knob_xs"
# The map is redrawn every 300 ms: the first readings after the click may still show where the
# first play left the knob, so only steps to the right between readings count.
moves=0 previous=${xs[0]} start_x=${xs[0]}
for x in "${xs[@]}"; do
    [ "$x" -gt "$previous" ] && moves=$((moves + 1))
    [ "$x" -lt "$start_x" ] && start_x=$x
    previous=$x
done
[ "$moves" -ge 3 ] || fail "the slider's knob did not move along: $knob_xs"
back=""
for _ in $(seq 12); do
    x=$(ui widget sliderKnob_ | head -1 | awk -F'\t' '{ print $(NF-3) }')
    [ -n "$x" ] && [ "$x" -le "$start_x" ] && { back=$x; break; }
    sleep 0.25
done
[ -n "$back" ] || fail "the knob did not go back at the stop"
quit_velmora
echo "journey todevice passed"
