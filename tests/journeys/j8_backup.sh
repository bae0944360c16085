#!/usr/bin/env bash
# Backup: the backup command copies the device's media into the chosen folder, each file
# byte for byte, in folders of its own. j8_backup.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" backup "$@"

make_device --rich >/dev/null
no_welcome
target=$HOME/Backups
mkdir -p "$target"
start_velmora
wait_main_window
sleep 1

step "File > Backup, to a folder"
menu_pick File "Back Up Device..."
continue=$(wait_ui 40 button continueBtn_) || fail "no backup question"
click_line "$continue"
wait_ui 40 button desOKBun_ >/dev/null || fail "no destination window"
folder_choice=$(button_under desButton_ 2)
[ -n "$folder_choice" ] || fail "no folder choice"
click_mark "$folder_choice"
click_line "$(ui button desOKBun_ | head -1)"
# The folder dialog: its path field takes the folder, Return chooses it.
wait_ui 60 widget fileNameEdit >/dev/null || fail "no folder dialog"
sleep 0.5
type_into fileNameEdit "$target/" || fail "the folder dialog's field never held $target/"
xdotool key Return
sleep 1
xdotool key Return

step "waiting for the copies"
expected=$(sums_under "$(device_music)")
count=$(wc -l <<<"$expected")
[ "$count" -ge 30 ] || fail "the device holds only $count files"
for _ in $(seq 240); do
    got=$(find "$target" -type f \( -name '*.mp3' -o -name '*.mp4' -o -name '*.m4v' \) | wc -l)
    [ "$got" -ge "$count" ] && break
    sleep 0.25
done
screenshot copied
backup=$(find "$target" -mindepth 1 -maxdepth 1 -type d | head -1)
[ -n "$backup" ] || fail "no backup folder made in $target; media files under HOME: $(find "$HOME" -name '*.mp3' | head -3)"
missing=$(comm -23 <(echo "$expected") <(sums_under "$backup") | wc -l)
[ "$missing" -eq 0 ] || fail "$missing of $count device files missing from the backup"
subfolders=$(find "$backup" -mindepth 1 -type d | wc -l)
[ "$subfolders" -ge 2 ] || fail "the backup has no folder structure"
find "$target" -name '*.tmp*' -o -name '.*part*' | grep -q . && fail "partial files left"
quit_velmora
echo "journey backup passed"
