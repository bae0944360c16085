#!/usr/bin/env bash
# Backup to the library, twice: each run ends with a note of when it ended and what it
# copied, saying that every track of the device is copied (the library then lists each
# twice, as sqlite3 reads its database). A third run, one track's file gone, says what was
# copied and what was not, and no longer that every track was. j13_backup_library.sh BIN_DIR
# OUT_DIR
source "$(dirname "$0")/lib.sh" backup_library "$@"

"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Pod --shape distinct --tracks 4 \
    >/dev/null || fail "no device made"
no_welcome
start_velmora
wait_main_window
database="$HOME/Music/iTunes/Velmora Library.sqlite"
copies_of_each() {
    sqlite3 -readonly "$database" "SELECT COUNT(*) FROM tracks GROUP BY name, artist;" | sort -u
}
# File > Back Up Device..., Continue, and OK on the library, the first destination.
back_up_to_library() {
    sleep 1
    menu_pick File "Back Up Device..."
    local continue ok
    continue=$(wait_ui 40 button continueBtn_) || fail "no backup question"
    click_line "$continue"
    ok=$(wait_ui 40 button desOKBun_) || fail "no destination window"
    click_line "$ok"
}

for run in 1 2; do
    step "File > Back Up Device to the library, run $run"
    back_up_to_library
    for _ in $(seq 240); do
        [ "$(grep -c "The backup of Pod ended" "$log")" -ge "$run" ] && break
        sleep 0.25
    done
    note=$(grep "The backup of Pod ended" "$log" | sed -n "${run}p")
    [ -n "$note" ] || fail "no note that backup $run ended"
    grep -q "4 of its 4 items were copied to the library" <<<"$note" ||
        fail "the note does not say what was copied: $note"
    grep -q "Every track was copied, also those the library already held" <<<"$note" ||
        fail "the note does not say every track is copied: $note"
    [ "$(copies_of_each)" = "$run" ] || fail "after run $run the library lists: $(copies_of_each)"
    shown=""
    for _ in $(seq 40); do
        shown=$(ui label backupNote_ | head -1 | cut -f3)
        [ -n "$shown" ] && break
        sleep 0.25
    done
    [[ "$shown" == *"4 of its 4 items were copied to the library"* ]] ||
        fail "the window does not show the note: $shown"
    screenshot "run$run"
done

step "File > Back Up Device to the library, one track's file gone from the device"
first_file=$(find "$(device_music)" -type f | sort | head -1)
[ -n "$first_file" ] || fail "no track file on the device"
rm -f "$first_file"
back_up_to_library
# The run ends with the list of what failed, which the user closes.
wait_ui 240 label textField_ "1 file could not be transferred:" >/dev/null ||
    fail "no list of the file that failed"
screenshot run3-failed
click_line "$(wait_ui 40 button btnOK_)"
for _ in $(seq 240); do
    [ "$(grep -c "The backup of Pod ended" "$log")" -ge 3 ] && break
    sleep 0.25
done
note=$(grep "The backup of Pod ended" "$log" | sed -n 3p)
[ -n "$note" ] || fail "no note that the third backup ended"
grep -q "3 of its 4 items were copied to the library" <<<"$note" ||
    fail "the note does not say what was copied: $note"
grep -q "1 could not be copied" <<<"$note" || fail "the note does not say what failed: $note"
grep -q "Every track was copied" <<<"$note" && fail "the note says every track was copied: $note"
[ "$(copies_of_each)" = "$(printf '2\n3')" ] ||
    fail "after the third run the library lists: $(copies_of_each)"
screenshot run3
quit_velmora
echo "journey backup_library passed"
