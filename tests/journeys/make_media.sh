#!/usr/bin/env bash
# A computer folder of media for the journeys, made by ffmpeg: make_media.sh FOLDER
#   song.mp3 (MP3), tune.m4a (AAC), clip.avi (MPEG-4 + MP3), two-audio.mkv (H.264 + two AC-3),
#   big.mp4 (1080p H.264 + AAC, more than the device plays), picture.jpg, and the MP3 again
#   under a name with quotes, $(...), a newline and non-ASCII text.
set -euo pipefail
folder=$1
mkdir -p "$folder"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
tone() { echo "sine=frequency=$1:duration=$2"; }
ff -f lavfi -i "$(tone 440 3)" -c:a libmp3lame -b:a 128k "$folder/song.mp3"
ff -f lavfi -i "$(tone 523 3)" -c:a aac -b:a 128k "$folder/tune.m4a"
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "$(tone 660 3)" \
    -c:v mpeg4 -c:a libmp3lame -shortest "$folder/clip.avi"
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -f lavfi -i "$(tone 330 3)" \
    -f lavfi -i "$(tone 880 3)" -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast \
    -c:a ac3 -shortest "$folder/two-audio.mkv"
ff -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 -f lavfi -i "$(tone 550 2)" \
    -c:v libx264 -preset ultrafast -profile:v high -c:a aac -shortest "$folder/big.mp4"
ff -f lavfi -i smptebars=size=640x480 -frames:v 1 "$folder/picture.jpg"
cp "$folder/song.mp3" "$folder/$(printf 'odd "q" $(touch x) \n café.mp3')"
