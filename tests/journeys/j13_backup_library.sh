#!/usr/bin/env bash
# Backup to the library, twice: each run ends with a note of when it ended and what it
# copied, saying that every track of the device is copied (the library then lists each
# twice, as sqlite3 reads its database). j13_backup_library.sh BIN_DIR OUT_DIR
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

for run in 1 2; do
    step "File > Back Up Device to the library, run $run"
    sleep 1
    menu_pick File "Back Up Device..."
    continue=$(wait_ui 40 button continueBtn_) || fail "no backup question"
    click_line "$continue"
    ok=$(wait_ui 40 button desOKBun_) || fail "no destination window"
    click_line "$ok"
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
quit_velmora
echo "journey backup_library passed"
