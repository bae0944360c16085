#!/usr/bin/env bash
# Device to computer folder: three device tracks dragged onto the folder list arrive in the
# shown folder under their titles (a title already taken there gets "_1" and the file already
# there stays as it was), byte for byte the device's files; the audiobook dragged from Books
# arrives as the device keeps it; two photos from Photos export into the shown folder as
# pictures that decode. The other way, a thumbnail of the folder pane dragged onto the device
# sidebar arrives as a track.
# j3_tofolder.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" tofolder "$@"

volume=$(make_device --rich)
[ -d "$volume" ] || fail "no sample device"
music=$HOME/Music pictures=$HOME/Pictures
# A file of the same name as a dragged title: the copy must not replace it.
head -c 5000 /dev/urandom >"$music/Paper Boats.mp3"
taken=$(md5sum <"$music/Paper Boats.mp3")
no_welcome
start_velmora
wait_main_window

# The device file of the track titled TITLE, as libgpod reads the database.
device_file() {
    "$bin/device_tracks" "$volume" |
        awk -F'\t' -v t="$1" -v v="$volume" '$1 == "gpod" && $3 == t { print v $2; exit }'
}
# The map line of the first visible cell of VIEW whose text is TEXT, in any column.
cell_line() {
    awk -F'\t' -v v="$1" -v t="$2" '$1 == "item" && $2 == v && $6 == t { print; exit }' \
        "$VELMORA_UI_MAP" 2>/dev/null
}
# Waits TRIES x 0.25 s for cell_line VIEW TEXT.
wait_cell() {
    local n=0
    until cell_line "$2" "$3" | grep .; do ((++n < $1)) || return 1; sleep 0.25; done
}
# The files of FOLDER not named in BEFORE (sorted names).
new_files() { comm -13 <(echo "$2") <(ls -A "$1" | sort); }

# Selects the map lines given (the first by a click, the others by Ctrl+click), drags them
# onto the folder list and waits until COUNT new files are in FOLDER; prints their names.
# drag_to_folder FOLDER COUNT LINE...
drag_to_folder() {
    local folder=$1 count=$2 before line x y n=0
    shift 2
    click_line "$1"
    sleep 0.3
    for line in "${@:2}"; do
        read -r x y < <(centre <<<"$line")
        xdotool keydown ctrl mousemove "$x" "$y" click 1 keyup ctrl
        sleep 0.3
    done
    before=$(ls -A "$folder" | sort)
    read -r x y < <(centre <<<"$1")
    drag "$x" "$y" "$fx" "$fy"
    until [ "$(new_files "$folder" "$before" | grep -c .)" -ge "$count" ]; do
        ((++n < 120)) || fail "$count files did not arrive in $folder: $(new_files "$folder" "$before")"
        sleep 0.25
    done
    # The transfer window gives way to the main window again.
    wait_ui 80 widget viewFolderList >/dev/null || fail "the main window did not come back"
    sleep 0.5
    new_files "$folder" "$before"
}

step "the Folder tab, as a list"
target=$(show_folder_list)
wait_item 40 viewFolderList "Paper Boats.mp3" >/dev/null || fail "the folder list does not show $music"
read -r fx fy < <(centre <<<"$target")

step "three tracks onto the folder list"
titles=("Morning Light" "Paper Boats" "Northern Road")
rows=()
for title in "${titles[@]}"; do
    row=$(wait_cell 80 CommonListView "$title") || fail "no $title in the device list"
    rows+=("$row")
done
wait_lists_settled 10 || fail "the device list never settled"
arrived=$(drag_to_folder "$music" 3 "${rows[@]}")
screenshot tracks
want=$(printf '%s\n' "Morning Light.mp3" "Paper Boats_1.mp3" "Northern Road.mp3" | sort)
[ "$arrived" = "$want" ] || fail "the arrived names are $(tr '\n' '|' <<<"$arrived")"
[ "$(md5sum <"$music/Paper Boats.mp3")" = "$taken" ] || fail "the file already there was replaced"
for pair in "Morning Light:Morning Light.mp3" "Paper Boats:Paper Boats_1.mp3" \
    "Northern Road:Northern Road.mp3"; do
    from=$(device_file "${pair%%:*}")
    [ -f "$from" ] || fail "no device file for ${pair%%:*}"
    cmp -s "$from" "$music/${pair#*:}" || fail "${pair#*:} differs from the device's file"
done

step "the audiobook from Books onto the folder list"
books=$(wait_item 40 DeviceCategoryOutline Books) || fail "no Books row in the device sidebar"
click_line "$books"
book_title="The Long Field, Chapter 1"
book=$(wait_cell 80 CommonListView "$book_title") || fail "no $book_title in the Books list"
arrived=$(drag_to_folder "$music" 1 "$book")
from=$(device_file "$book_title")
[ -f "$from" ] || fail "no device file for the audiobook"
# A book the device keeps as a folder is packed; this one is a single file and stays one.
[ "$arrived" = "$book_title.${from##*.}" ] || fail "the audiobook arrived as $arrived"
cmp -s "$from" "$music/$arrived" || fail "the audiobook differs from the device's file"

step "a thumbnail of the folder onto the device sidebar's Music row"
icon=$(wait_button_under 80 iTunesListIconSegCtl_ 2 Icon) || fail "no Icon button on the folder pane"
click_line "$icon"
# A song copied from the device above: the file already there is no media at all, and a file
# that no reader opens is refused by the device.
thumb=$(wait_item_like 40 viewIconBrowser "^Morning Light\\.mp3") ||
    fail "no thumbnail of Morning Light.mp3"
music_row=$(wait_item 40 DeviceCategoryOutline Music) || fail "no Music row in the device sidebar"
tracks_before=$(device_locations ours)
click_line "$thumb"
sleep 0.3
drag_line "$thumb" "$music_row"
new_track=""
for _ in $(seq 160); do
    new_track=$(comm -13 <(echo "$tracks_before") <(device_locations ours))
    [ -n "$new_track" ] && break
    sleep 0.25
done
[ "$(grep -c . <<<"$new_track")" -eq 1 ] || fail "the thumbnail's file did not arrive as one track"
[ "$(md5sum <"$volume$new_track")" = "$(md5sum <"$music/Morning Light.mp3")" ] ||
    fail "the track differs from the dragged file"
[ "$(comm -13 <(echo "$tracks_before") <(device_locations gpod))" = "$new_track" ] ||
    fail "the readers disagree on the new track"
show_folder_list >/dev/null

step "two photos from Photos into the shown folder"
photos=$(wait_item 40 DeviceCategoryOutline Photos) || fail "no Photos row in the device sidebar"
click_line "$photos"
# Choosing Photos shows the Folder tab on the Pictures folder: the photos go there.
wait_ui 40 label pathctl "$pictures" >/dev/null || fail "the folder pane did not go to $pictures"
shots=()
for _ in $(seq 80); do
    # The photo grid: a header row per group, then one cell per photo, without text.
    mapfile -t shots < <(ui item DevicePhotoView | awk -F'\t' '$6 == ""' | sort -t$'\t' -k3,3n)
    [ "${#shots[@]}" -ge 2 ] && break
    sleep 0.25
done
[ "${#shots[@]}" -ge 2 ] || fail "the Photos category shows fewer than two photos"
arrived=$(drag_to_folder "$pictures" 2 "${shots[@]:0:2}")
screenshot photos
[ "$(grep -c . <<<"$arrived")" -eq 2 ] || fail "not two photos: $arrived"
while IFS= read -r name; do
    kind=$(file -b -- "$pictures/$name")
    case $kind in JPEG* | PNG*) ;; *) fail "$name is not a picture: $kind" ;; esac
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 -- \
        "$pictures/$name") || fail "$name does not decode"
    # The device keeps its largest thumbnail of the 640x480 photo, not the photo itself.
    IFS=, read -r width height <<<"$size"
    [ "${width:-0}" -ge 160 ] && [ $((width * 3)) -eq $((height * 4)) ] ||
        fail "$name is $size, not a picture of the 4:3 photo"
done <<<"$arrived"

quit_velmora
echo "journey tofolder passed"
