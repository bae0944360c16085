#!/usr/bin/env python3
"""Many distinct MP3 tracks from one MP3 stream: make_tracks.py STREAM FOLDER COUNT

STREAM is a bare MP3 stream (no ID3 tag). Each track is the stream behind its own ID3v2.3 tag
(title, artist, album, track number), so every file differs and reads as its own song."""
import os
import sys


def frame(name, text):
    body = b"\x00" + text.encode("latin-1")  # encoding 0: ISO-8859-1
    return name.encode("ascii") + len(body).to_bytes(4, "big") + b"\x00\x00" + body


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(number, count):
    frames = (frame("TIT2", f"Bench Track {number:03d}") + frame("TPE1", "Bench Artist") +
              frame("TALB", f"Bench Album {(number - 1) // 20 + 1}") +
              frame("TRCK", f"{number}/{count}"))
    return b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames


def main():
    stream_path, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(stream_path, "rb") as f:
        stream = f.read()
    if stream[:3] == b"ID3":
        sys.exit("the stream already has an ID3v2 tag")
    os.makedirs(folder, exist_ok=True)
    for number in range(1, count + 1):
        path = os.path.join(folder, f"track{number:03d}.mp3")
        with open(path, "wb") as f:
            f.write(tag(number, count))
            f.write(stream)


if __name__ == "__main__":
    main()
