#!/usr/bin/env bash
# A video disc folder for the journeys: make_disc.sh FOLDER makes FOLDER/VIDEO_TS whose one
# title lasts 610 s with two audio streams (440 Hz and 880 Hz). Ten seconds are encoded and
# joined by stream copy, so it takes seconds and stays small.
set -euo pipefail
folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=10 \
    -f lavfi -i sine=frequency=440:duration=10:sample_rate=48000 \
    -f lavfi -i sine=frequency=880:duration=10:sample_rate=48000 \
    -map 0 -map 1 -map 2 -target ntsc-dvd -b:v 1000k -b:a 64k -ac 2 "$work/part.mpg"
for _ in $(seq 61); do echo "file '$work/part.mpg'"; done >"$work/list.txt"
ff -f concat -safe 0 -i "$work/list.txt" -map 0:v -map 0:a -c copy -f dvd "$work/title.mpg"
mkdir -p "$folder"
VIDEO_FORMAT=NTSC dvdauthor -o "$folder" -t -a ac3+ac3 "$work/title.mpg" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
VIDEO_FORMAT=NTSC dvdauthor -o "$folder" -T >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
