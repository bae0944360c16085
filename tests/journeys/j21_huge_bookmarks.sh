#!/usr/bin/env bash
# A bookmarks file that is a large text file (a link to a log, say): the start is not stopped
# before the main window while the program goes through it.
# j21_huge_bookmarks.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" huge_bookmarks "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
# 100 MB of empty lines, and one bookmark among them.
{
    echo "file://$HOME/Movies"
    head -c 100000000 /dev/zero | tr '\0' '\n'
} >"$scratch/big.log"
ln -s "$scratch/big.log" "$XDG_CONFIG_HOME/gtk-3.0/bookmarks"
no_welcome

step "start with a huge bookmarks file"
start_velmora
wait_main_window
quit_velmora keys
echo "journey huge_bookmarks passed"
