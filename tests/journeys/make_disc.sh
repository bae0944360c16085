#!/usr/bin/env bash
# A video disc folder for the journeys: make_disc.sh FOLDER makes FOLDER/VIDEO_TS whose one
# title of two cells lasts 610 s with two audio streams (440 Hz and 880 Hz). Ten seconds at a small picture
# size are encoded and repeated as elementary streams (closed GOPs, whole AC-3 frames), so the
# title takes seconds to make, stays small, converts quickly, and its frames match its length.
set -euo pipefail
folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i smptebars=size=352x240:rate=30000/1001 -frames:v 300 -target ntsc-dvd \
    -s 352x240 -b:v 300k -flags +cgop -sc_threshold 1000000000 -f mpeg2video "$work/part.m2v"
for tone in 440 880; do
    ff -f lavfi -i "sine=frequency=$tone:sample_rate=48000:duration=10.01" -c:a ac3 -b:a 64k \
        -ac 2 "$work/$tone.ac3"
done
repeat() {
    local pieces=()
    for _ in $(seq "$1"); do pieces+=("$2"); done
    cat "${pieces[@]}" >"$3"
}
# The title is two cells, 310 s and 300 s, each VOB starting its clock again as a disc made
# from separate recordings does.
cell() {
    repeat "$1" "$work/part.m2v" "$work/$2.m2v"
    repeat "$1" "$work/440.ac3" "$work/$2-first.ac3"
    repeat "$1" "$work/880.ac3" "$work/$2-second.ac3"
    ff -f mpegvideo -r 30000/1001 -i "$work/$2.m2v" -f ac3 -i "$work/$2-first.ac3" \
        -f ac3 -i "$work/$2-second.ac3" -map 0 -map 1 -map 2 -c copy -f dvd "$work/$2.mpg"
}
cell 31 one
cell 30 two
mkdir -p "$folder"
VIDEO_FORMAT=NTSC dvdauthor -o "$folder" -t -a ac3+ac3 "$work/one.mpg" "$work/two.mpg" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
VIDEO_FORMAT=NTSC dvdauthor -o "$folder" -T >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
