#!/usr/bin/env bash
# Computer folder to device: an MP3 and an M4A dragged from the folder pane onto the device
# sidebar's Music row arrive as tracks (both database readers agree) whose files are byte for
# byte the sources; an AVI in MPEG-4 arrives converted to H.264 Baseline and AAC.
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
folder_tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
click_line "$folder_tab"
list=$(awk -F'\t' '$1 == "widget" { inside = ($2 == "iTunesListIconSegCtl_") }
                   inside && $1 == "button" && $3 == "List" { print; exit }' "$VELMORA_UI_MAP")
[ -n "$list" ] || fail "no List button on the folder pane"
click_line "$list"
music=$(wait_item 80 DeviceCategoryOutline Music) || fail "no Music row in the device sidebar"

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

step "clip.avi onto Music: converted"
clip=$(item_line viewFolderList clip.avi)
[ -n "$clip" ] || fail "clip.avi not in the folder list"
click_line "$clip"
sleep 0.4
read -r cx cy < <(centre <<<"$clip")
drag "$cx" "$cy" "$mx" "$my"
wait_tracks 3 300 || fail "the converted clip did not arrive"
sleep 1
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
probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of csv=p=0 -- "$video"; }
[ "$(probe v:0 codec_name,profile)" = "h264,Constrained Baseline" ] ||
    [ "$(probe v:0 codec_name,profile)" = "h264,Baseline" ] ||
    fail "the clip's video is $(probe v:0 codec_name,profile)"
[ "$(probe a:0 codec_name)" = aac ] || fail "the clip's audio is $(probe a:0 codec_name)"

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
quit_velmora
echo "journey todevice passed"
