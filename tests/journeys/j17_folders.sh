#!/usr/bin/env bash
# Folders as a home holds them: a pipe in place of the bookmarks file or of the desktop's list of
# home folders does not stop the start before the main window, and a pipe named like a picture among the pictures of the folder
# shown as thumbnails does not stop Ctrl+Q from quitting.
# j17_folders.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" folders "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
mkfifo "$XDG_CONFIG_HOME/gtk-3.0/bookmarks"
mkfifo "$XDG_CONFIG_HOME/user-dirs.dirs"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=red:s=64x48 -frames:v 1 \
    "$HOME/Music/red.png" || fail "no picture made"
mkfifo "$HOME/Music/x.jpg"
no_welcome

step "start with pipes as the bookmarks file and the list of home folders"
start_velmora
wait_main_window

step "the Folder tab shows the folder's thumbnails, the pipe among them"
tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
click_line "$tab"
wait_ui 40 widget viewIconBrowser >/dev/null || fail "the thumbnails are not shown"
sleep 2
screenshot thumbnails

step "Ctrl+Q quits"
quit_velmora keys
echo "journey folders passed"
