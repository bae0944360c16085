#!/usr/bin/env bash
# Video disc to device: a disc folder in the volumes folder shows on the DVD tab as a tile per
# title; the main title, with its second audio track chosen, dragged onto the device sidebar's
# Movies row is converted and arrives (both database readers agree) in H.264 and AAC, and what
# is heard is the second track's tone, not the first's.
# j5_dvdtodevice.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" dvdtodevice "$@"

disc_name=JOURNEY_DVD
make_device >/dev/null
"$here/make_disc.sh" "$VELMORA_VOLUMES/$disc_name"
no_welcome
before=$(device_locations ours)
[ "$before" = "$(device_locations gpod)" ] || fail "the readers disagree on the fresh device"
start_velmora
wait_main_window

step "the DVD tab lists the disc and shows its title as a tile"
dvd_tab=$(wait_ui 40 button dvdViewBtn_) || fail "no DVD tab"
click_line "$dvd_tab"
wait_item 40 DVDDriveListView "$disc_name" >/dev/null || fail "the disc is not in the drive list"
tile=$(wait_ui 160 widget DVDItemView) || fail "the disc's titles never showed"
# Only the title of at least 600 s is offered, once.
sleep 1
[ "$(ui widget DVDItemView | wc -l)" -eq 1 ] || fail "not one tile: $(ui widget DVDItemView | wc -l)"
name=$(ui label _txfDVDItemName | cut -f3)
# A name too wide for the tile ends in an ellipsis; what is shown starts the title's name.
shown=${name%…}
[ -n "$shown" ] && [[ "${disc_name}_Title_01_" == "$shown"* || $shown == "${disc_name}_Title_01_"* ]] ||
    fail "the tile is named \"$name\""
# The disc's own time fields say 00:10:10 and 26 frames at 30 nominal, 611.5 s at 30000/1001.
[ "$(ui label _txfTime | cut -f3)" = "00:10:11" ] || fail "the tile's time is $(ui label _txfTime | cut -f3)"
screenshot tiles

step "the second audio track chosen"
tile=$(ui widget DVDItemView)
click_line "$tile"
sleep 0.4
language=$(wait_ui 20 widget pptbtnLanguage) || fail "no audio choice"
# The open list has the keyboard: the first track is current, the second is one down. Keys
# sent before the list opens are lost, so look until the choice shows the second track.
for _ in 1 2 3; do
    click_line "$language"
    sleep 0.6
    xdotool key Down
    sleep 0.2
    xdotool key Return
    for _ in $(seq 8); do
        sleep 0.25
        [ "$(ui choice pptbtnLanguage | cut -f3)" = 1 ] && break 2
    done
done
[ "$(ui choice pptbtnLanguage | cut -f3)" = 1 ] || fail "the second audio track was not chosen"

step "the tile onto the device's Movies row"
movies=$(wait_item 40 DeviceCategoryOutline Movies) || fail "no Movies row in the device sidebar"
drag_line "$tile" "$movies"

# New locations since the start, as READER reads them.
arrived() { comm -13 <(echo "$before") <(device_locations "$1"); }
for _ in $(seq 400); do
    [ -n "$(arrived ours)" ] && break
    sleep 0.25
done
[ -n "$(arrived ours)" ] || fail "the converted title did not arrive"
sleep 1
screenshot arrived
[ "$(arrived ours)" = "$(arrived gpod)" ] || fail "the readers disagree: $(arrived ours) / $(arrived gpod)"
[ "$(arrived ours | wc -l)" -eq 1 ] || fail "not one new track: $(arrived ours)"
volume=$(dirname "$(dirname "$(device_music)")")
video=$volume$(arrived ours)
[ -f "$video" ] || fail "no file at $video"

step "H.264 and AAC, with the second track's tone"
probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of csv=p=0 -- "$video"; }
[ "$(probe v:0 codec_name)" = h264 ] || fail "the title's video is $(probe v:0 codec_name)"
[ "$(probe a:0 codec_name)" = aac ] || fail "the title's audio is $(probe a:0 codec_name)"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 -- "$video")
awk -v l="$length" 'BEGIN { exit !(l > 600 && l < 620) }' || fail "the title lasts $length s"
# The strength of each disc tone in two seconds from the middle of the title (Goertzel).
ffmpeg -hide_banner -loglevel error -ss 300 -t 2 -i "$video" -map 0:a:0 -ac 1 -ar 8000 \
    -f wav -y "$scratch/heard.wav"
read -r low high < <(python3 - "$scratch/heard.wav" <<'PY'
import array, math, sys, wave
with wave.open(sys.argv[1]) as w:
    rate = w.getframerate()
    samples = array.array("h", w.readframes(w.getnframes()))
def power(frequency):
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2
print(int(power(440)), int(power(880)))
PY
)
[ "$high" -gt $((low * 20)) ] || fail "the arrived audio is not the second track (440 Hz: $low, 880 Hz: $high)"
echo "heard: 880 Hz $high, 440 Hz $low"

step "the converted copy is not kept"
trash=$(wait_ui 40 button "" "Move to Trash") || fail "no question about the converted title"
click_line "$trash"
sleep 1
[ -f "$video" ] || fail "the device lost the converted title"
kept=$(find "$HOME" -path "$XDG_DATA_HOME/Trash" -prune -o -name "${disc_name}_Title_*" -print)
[ -z "$kept" ] || fail "the converted copy was kept: $kept"
find "$volume" -name '*.tmp*' -o -name '*.part' | grep -q . && fail "partial files left"
quit_velmora
echo "journey dvdtodevice passed"
