#!/usr/bin/env bash
# A bookmarked folder whose name is not valid text (the desktop writes its bytes as %XX in the
# bookmarks file) is listed in the folder sidebar beside the other bookmarks.
# j24_bookmark_odd_name.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" bookmark_odd_name "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name POD --shape noprefs >/dev/null ||
    fail "no fixture device"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0" "$HOME/$(printf 'Caf\xe9')" "$HOME/Plain Folder"
printf 'file://%s/Caf%%E9\nfile://%s/Plain%%20Folder\n' "$HOME" "$HOME" \
    >"$XDG_CONFIG_HOME/gtk-3.0/bookmarks"
no_welcome
start_velmora
wait_main_window

step "the Folder tab lists both bookmarks"
tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
click_line "$tab"
wait_item 40 viewFolderCategory "Plain Folder" >/dev/null || fail "the plain bookmark is not listed"
screenshot sidebar
awk -F'\t' '$1 == "item" && $2 == "viewFolderCategory" && $5 == 1 && $6 ~ /^Caf/' \
    "$VELMORA_UI_MAP" | grep -q . || fail "the bookmark whose name is not valid text is not listed"
quit_velmora keys
echo "journey bookmark_odd_name passed"
