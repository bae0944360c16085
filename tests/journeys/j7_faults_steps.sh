# Steps shared by the fault journeys, sourced after lib.sh.

# The folder pane's Folder tab as a list; prints the device sidebar's Music row.
folder_list_and_music() {
    local tab list
    tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
    click_line "$tab"
    list=$(awk -F'\t' '$1 == "widget" { inside = ($2 == "iTunesListIconSegCtl_") }
                       inside && $1 == "button" && $3 == "List" { print; exit }' "$VELMORA_UI_MAP")
    [ -n "$list" ] || fail "no List button on the folder pane"
    click_line "$list"
    wait_item 80 DeviceCategoryOutline Music || fail "no Music row in the device sidebar"
}

# The track files on the volume, relative to it as the database names them, sorted.
volume_files() { (cd "$volume" && find iPod_Control/Music -type f | sed 's|^|/|' | sort); }

# Unplugging: the device's volume moved out of the volumes folder; plugging: moved back.
unplug() { mkdir -p "$scratch/away" && mv "$volume" "$scratch/away/"; }
plug() { mv "$scratch/away/$(basename "$volume")" "$VELMORA_VOLUMES/"; }
