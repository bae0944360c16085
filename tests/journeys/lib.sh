# Shared steps of the journeys: a scratch user (home, XDG folders, volumes folder), the real
# application on a virtual screen, and the UI map it writes (VELMORA_UI_MAP) to find what to
# click. Sourced by each journey as: source lib.sh NAME BIN_DIR OUT_DIR
set -euo pipefail
journey=$1 bin=$(cd "$2" && pwd) out=$3
mkdir -p "$out" && out=$(cd "$out" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$out"

# Under no display, run the whole journey again on its own virtual screen.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$bin" "$out"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-$journey.XXXXXX")
export HOME=$scratch/home VELMORA_VOLUMES=$scratch/volumes
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$scratch/run
export VELMORA_NO_ANIMATION=1 VELMORA_DEBUG=1 VELMORA_UI_MAP=$scratch/ui-map.txt
mkdir -p "$HOME/Music" "$HOME/Movies" "$HOME/Pictures" "$VELMORA_VOLUMES" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
defaults=$XDG_CONFIG_HOME/Velmora/Velmora.plist
velmora_pid=""
log=$out/$journey.log
: >"$log"

on_exit() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        "$bin/grab_screen" "$out/$journey-failed.png" 2>/dev/null || true
        cp "$VELMORA_UI_MAP" "$out/$journey-failed-ui-map.txt" 2>/dev/null || true
        echo "journey $journey failed; screenshot $out/$journey-failed.png, log $log" >&2
    fi
    [ -n "$velmora_pid" ] && kill -9 "$velmora_pid" 2>/dev/null || true
    rm -rf "$scratch"
    exit "$status"
}
trap on_exit EXIT

# Also into the kept log, which outlives the test runner's own output.
fail() { echo "FAIL ($journey): $*" | tee -a "$log" >&2; exit 1; }
step() { echo "== $*"; }

# A device volume in the volumes folder; arguments go to sample_device.
make_device() { "$bin/sample_device" "$VELMORA_VOLUMES" "$@"; }

# The application run; a journey may point it at an installed tree.
velmora_exe=$bin/Velmora
start_velmora() {
    "$velmora_exe" >>"$log" 2>&1 &
    velmora_pid=$!
}

# Lines of the UI map whose fields match: ui KIND [FIELD2 [FIELD3]] ("" matches anything).
ui() {
    awk -F'\t' -v k="$1" -v a="${2-}" -v b="${3-}" \
        '$1 == k && (a == "" || $2 == a) && (b == "" || $3 == b)' "$VELMORA_UI_MAP" 2>/dev/null
}

# Waits until `ui ARGS...` finds a line; prints the first. TRIES of 0.25 s come first.
wait_ui() {
    local tries=$1 found
    shift
    for _ in $(seq "$tries"); do
        found=$(ui "$@" | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}

# The centre of a map line: the last four fields are x y w h.
centre() { awk -F'\t' '{ print int($(NF-3) + $(NF-1) / 2), int($(NF-2) + $NF / 2) }'; }

click_at() { xdotool mousemove "$1" "$2" click 1; }
click_line() { read -r x y < <(centre <<<"$1"); click_at "$x" "$y"; }
# Types TEXT into the named text field until the UI map shows the field holding exactly it:
# keys typed while a completion pops up can be lost. type_into FIELD TEXT
type_into() {
    local field=$1 text=$2 line
    for _ in 1 2 3; do
        line=$(wait_ui 40 widget "$field") || return 1
        click_line "$line"
        sleep 0.4
        xdotool key ctrl+a
        sleep 0.2
        xdotool type --delay 30 "$text"
        for _ in $(seq 12); do
            sleep 0.25
            [ "$(ui text "$field" | head -1 | cut -f3)" = "$text" ] && return 0
        done
    done
    return 1
}
# Check boxes and radio buttons answer only on their mark and text, at the left.
click_mark() { read -r x y < <(awk -F'\t' '{ print $(NF-3) + 8, int($(NF-2) + $NF / 2) }' <<<"$1"); click_at "$x" "$y"; }

# A drag with a pause at each end and moves between, as a hand makes it.
drag() {
    local x1=$1 y1=$2 x2=$3 y2=$4
    xdotool mousemove "$x1" "$y1" mousedown 1
    sleep 0.3
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((x1 + (x2 - x1) * i / 8)) $((y1 + (y2 - y1) * i / 8))
        sleep 0.08
    done
    sleep 0.4
    xdotool mouseup 1
}

# Answers the first-start hint (if any) and waits for the main window with its device pane.
wait_main_window() {
    local hint
    if hint=$(wait_ui 40 button OKButton_); then
        sleep 0.3
        click_line "$hint"
    fi
    wait_ui 160 widget MainWindow >/dev/null || fail "the main window never showed"
}

# The welcome window comes over the main window 12 s after a start unless told not to; the
# panes open as track lists (as a user left them at the last quit), which the journeys read.
no_welcome() {
    mkdir -p "$(dirname "$defaults")"
    cat >"$defaults" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>isLoadWelcomeWindowAtStart</key>
	<false/>
	<key>saveDataBeforeQuit</key>
	<dict>
		<key>DeviceViewViewKindBeforeQuit</key>
		<string>ListView</string>
		<key>iTunesViewViewKindBeforeQuit</key>
		<string>ListView</string>
		<key>Device_Music_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>Device_Movies_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>Device_TV Shows_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>Device_Podcasts_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>Device_iTunes U_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>Device_none_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_Music_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_Movies_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_TV Shows_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_Podcasts_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_iTunes U_ViewMode_InDefault</key>
		<string>ListView</string>
		<key>iTunes_none_ViewMode_InDefault</key>
		<string>ListView</string>
	</dict>
</dict>
</plist>
PLIST
}

# Without a window manager nobody gives a window the keyboard when another closes.
focus_main() {
    local w
    for w in $(xdotool search --onlyvisible --name "^Ombrelia Tessaway$" 2>/dev/null); do
        xdotool windowfocus --sync "$w" 2>/dev/null || true
    done
}

# Quits by Ctrl+Q with "keys", else by the application menu (a mouse never loses its window).
quit_velmora() {
    if [ "${1:-menu}" = keys ]; then
        # A key pressed before the window has the keyboard is lost: press again if need be.
        for _ in 1 2 3; do
            focus_main
            xdotool key ctrl+q
            for _ in $(seq 12); do kill -0 "$velmora_pid" 2>/dev/null || break; sleep 0.25; done
            kill -0 "$velmora_pid" 2>/dev/null || break
        done
    else
        menu_pick Tessaway "Quit Tessaway"
    fi
    for _ in $(seq 60); do kill -0 "$velmora_pid" 2>/dev/null || break; sleep 0.25; done
    kill -0 "$velmora_pid" 2>/dev/null && fail "Ctrl+Q did not quit"
    wait "$velmora_pid" || fail "Velmora exited with status $?"
    velmora_pid=""
    rm -f "$VELMORA_UI_MAP"
}

screenshot() { "$bin/grab_screen" "$out/$journey-$1.png"; }

# A key's value in the user defaults (plain XML plist): the text after <key>KEY</key>.
defaults_has() { grep -q "$1" "$defaults" 2>/dev/null; }

# Opens a menu of the menu bar and picks an item: menu_pick TITLE ITEM.
menu_pick() {
    local bar item
    # A click on the bar just as a window closes can be lost: open the menu again if need be.
    for _ in 1 2 3; do
        bar=$(wait_ui 20 menu "" "$1") || fail "no menu $1"
        click_line "$bar"
        if item=$(wait_ui 20 menuitem "$1" "$2"); then
            sleep 0.2
            click_line "$item"
            return 0
        fi
        xdotool key Escape
    done
    fail "no item $2 in menu $1"
}

# The button reading TITLE of the segmented control named SEG (List, Icon).
seg_button() {
    awk -F'\t' -v s="$1" -v t="$2" '$1 == "widget" { inside = ($2 == s) }
        inside && $1 == "button" && $3 == t { print; exit }' "$VELMORA_UI_MAP"
}

# The n-th (from 1) button listed after the widget named PARENT in the map.
button_under() {
    awk -F'\t' -v p="$1" -v n="$2" '$1 == "widget" || $1 == "label" { if ($2 == p) inside = 1 }
        inside && $1 == "button" && ++seen == n { print; exit }' "$VELMORA_UI_MAP"
}

# Waits until the n-th button under PARENT reads TEXT (a transfer window may still hide the
# main window from the map); prints its line. TRIES of 0.25 s come first.
wait_button_under() {
    local tries=$1 found
    for _ in $(seq "$tries"); do
        found=$(button_under "$2" "$3")
        [ "$(cut -f3 <<<"$found")" = "$4" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}

# Checksums of the files under a folder, sorted, one per line.
sums_under() { find "$1" -type f -print0 | xargs -0r md5sum | cut -d' ' -f1 | sort; }

# The device's track files (not its databases or photos).
device_music() { ls -d "$VELMORA_VOLUMES"/*/iPod_Control/Music; }

# The map line of the visible row of item view VIEW whose text is TEXT (first column).
item_line() {
    awk -F'\t' -v v="$1" -v t="$2" '$1 == "item" && $2 == v && $4 == 0 && $6 == t { print; exit }' \
        "$VELMORA_UI_MAP" 2>/dev/null
}

# Waits until item_line VIEW TEXT finds the row; prints it. TRIES of 0.25 s come first.
wait_item() {
    local tries=$1 found
    for _ in $(seq "$tries"); do
        found=$(item_line "$2" "$3")
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}

# As wait_item, for the first item of VIEW whose text matches the regular expression RE.
wait_item_like() {
    local tries=$1 found
    for _ in $(seq "$tries"); do
        found=$(ui item "$2" | awk -F'\t' -v re="$3" '$6 ~ re { print; exit }')
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}

# Drags the map line FROM onto the map line TO, centre to centre.
drag_line() {
    local x1 y1 x2 y2
    read -r x1 y1 < <(centre <<<"$1")
    read -r x2 y2 < <(centre <<<"$2")
    drag "$x1" "$y1" "$x2" "$y2"
}

# Selects the rows from map line FIRST to map line LAST (a click, then a shift-click) and
# drags them by the first onto the map line TO.
drag_range() {
    local x y
    click_line "$1"
    sleep 0.3
    read -r x y < <(centre <<<"$2")
    xdotool keydown shift mousemove "$x" "$y" click 1 keyup shift
    sleep 0.3
    drag_line "$1" "$3"
}

# The track locations of the device database (relative to the volume), as READER (ours or
# gpod) reads them, sorted.
device_locations() {
    local volume
    volume=$(dirname "$(dirname "$(device_music)")")
    "$bin/device_tracks" "$volume" | awk -F'\t' -v r="$1" '
        $0 == "ours-begin" { inside = 1; next } $0 == "ours-end" { inside = 0; next }
        r == "ours" && inside { print } r == "gpod" && $1 == "gpod" { print $2 }' | sort
}

# Starts the application with a device and shows the Folder tab on its thumbnails, as it opens.
start_on_folder_thumbnails() {
    local tab
    start_velmora
    wait_main_window
    step "the Folder tab shows the folder's thumbnails"
    tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
    click_line "$tab"
    wait_ui 40 widget viewIconBrowser >/dev/null || fail "the thumbnails are not shown"
}

# Shows the Folder tab as a list (it opens on its thumbnails) and prints the list's map line.
show_folder_list() {
    local tab list
    tab=$(wait_ui 40 button folderViewBtn_) || fail "no Folder tab"
    click_line "$tab"
    list=$(wait_button_under 40 iTunesListIconSegCtl_ 1 List) ||
        fail "no List button on the folder pane"
    # A click made while the pane is still busy after a transfer can be lost: click again.
    for _ in 1 2 3; do
        click_line "$list"
        wait_ui 20 widget viewFolderList && return 0
        list=$(wait_button_under 40 iTunesListIconSegCtl_ 1 List) || break
    done
    fail "the folder list is not shown"
}

# The Folder tab as a list; prints the device sidebar's Music row, where its files are dropped.
folder_list_and_music() {
    show_folder_list >/dev/null
    wait_item 80 DeviceCategoryOutline Music || fail "no Music row in the device sidebar"
}

# The journeys' media in the home's Music folder, the device's track locations as libgpod reads
# them kept, then the application with the Folder tab as a list; sets music to the map line of
# the device sidebar's Music row.
start_with_media() {
    "$here/make_media.sh" "$HOME/Music"
    no_welcome
    gpod_before=$(device_locations gpod)
    start_velmora
    wait_main_window
    music=$(folder_list_and_music)
}
# The device's track locations libgpod reads now and did not read at start_with_media.
gpod_arrived() { comm -13 <(echo "$gpod_before") <(device_locations gpod); }

# Waits until the panes stop reloading their lists (a reload drops a selection being made):
# no new "CategoryDB reload" line in the log for a second, at most TRIES seconds.
wait_lists_settled() {
    local before after
    for _ in $(seq "$1"); do
        before=$(grep -c "CategoryDB reload" "$log" || true)
        sleep 1
        after=$(grep -c "CategoryDB reload" "$log" || true)
        [ "$before" = "$after" ] && return 0
    done
    return 1
}

# Selects the rows of item view VIEW from the one reading FIRST to the one reading LAST, which
# may lie below the view's bottom: FIRST clicked, the view scrolled by the wheel until LAST
# shows and stays put (the map is rewritten every 300 ms), LAST shift-clicked. Prints LAST's
# map line, where a drag of the selection starts.
select_down_to() {
    local view=$1 first last again fx fy
    first=$(item_line "$view" "$2")
    [ -n "$first" ] || fail "$2 not in $view"
    click_line "$first"
    sleep 0.3
    read -r fx fy < <(centre <<<"$first")
    last=""
    for _ in $(seq 80); do
        last=$(item_line "$view" "$3")
        [ -n "$last" ] && break
        xdotool mousemove "$fx" "$fy" click --repeat 10 5
        sleep 0.35
    done
    [ -n "$last" ] || fail "$3 never came into view"
    for _ in $(seq 20); do
        sleep 0.7
        again=$(item_line "$view" "$3")
        [ "$again" = "$last" ] && break
        last=$again
    done
    read -r fx fy < <(centre <<<"$last")
    xdotool mousemove "$fx" "$fy" keydown shift click 1 keyup shift
    sleep 0.4
    echo "$last"
}

# Waits for the manual-management question (a Continue with a Cancel on its row; the analysis
# window has a Cancel too); prints the map lines of its Continue and of its Cancel.
wait_question() {
    local ask cancel
    for _ in $(seq "$1"); do
        while IFS= read -r ask; do
            [ -n "$ask" ] || continue
            cancel=$(awk -F'\t' -v y="$(awk -F'\t' '{ print $(NF-2) }' <<<"$ask")" \
                '$1 == "button" && $3 == "Cancel" && $(NF-2) == y { print; exit }' \
                "$VELMORA_UI_MAP" 2>/dev/null)
            [ -n "$cancel" ] && { printf '%s\n%s\n' "$ask" "$cancel"; return 0; }
        done < <(ui button "" Continue)
        sleep 0.25
    done
    return 1
}

# Deletes the list row LINE through its menu's Delete and the confirmation's OK.
delete_row() {
    local x y delete ok
    click_line "$1"
    sleep 0.4
    read -r x y < <(centre <<<"$1")
    xdotool mousemove "$x" "$y" click 3
    delete=$(wait_ui 20 menuitem "" Delete) || fail "no Delete in the row's menu"
    click_line "$delete"
    ok=$(wait_ui 40 button "" OK) || fail "no delete confirmation"
    screenshot confirm
    click_line "$ok"
}
