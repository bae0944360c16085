#!/usr/bin/env bash
# Players named like markup: one named "<img src=/dev/zero>" is the only one at launch, and the
# device-connect window, the pop-up and the main window come up showing its name as written
# (a name read as markup would load the file it names and never end). A second, named
# "R&B <b>Bold</b> Pod", is plugged in: File > Switch Device lists it as written and picks it;
# its backup's note in the status line names it as written. j30_markup_names.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" markup_names "$@"

# Should a name be read as markup again, the read of /dev/zero ends at this bound, not at the
# machine's memory.
ulimit -v 8000000

zero='<img src=/dev/zero>'
bold='R&B <b>Bold</b> Pod'
"$bin/gpod_fixture" --volumes "$VELMORA_VOLUMES" --name Zero --shape prefs --tracks 2 \
    --device-name "$zero" >/dev/null || fail "no device made"
no_welcome
alive() { kill -0 "$velmora_pid" 2>/dev/null || fail "Velmora ended $1"; }

step "launch with the player named like a picture"
start_velmora
if hint=$(wait_ui 40 button OKButton_); then
    sleep 0.3
    click_line "$hint"
fi
for _ in $(seq 40); do
    [ -n "$(ui label textField_ "$zero")" ] && break
    alive "while the device-connect window showed the name"
    sleep 0.25
done
[ -n "$(ui label textField_ "$zero")" ] || fail "the device-connect window does not name the player"
screenshot connect
wait_main_window
alive "after the main window showed"
wait_ui 40 choice cbxDevice_ >/dev/null || fail "no device pop-up"
[ "$(ui choice cbxDevice_ | head -1 | cut -f4)" = "$zero" ] ||
    fail "the pop-up shows $(ui choice cbxDevice_ | head -1 | cut -f4)"
screenshot zero

step "a second player, named with markup and an ampersand, plugged in"
mkdir -p "$scratch/away"
"$bin/gpod_fixture" --volumes "$scratch/away" --name Bold --shape prefs --tracks 2 \
    --device-name "$bold" >/dev/null || fail "no second device made"
mv "$scratch/away/Bold" "$VELMORA_VOLUMES/Bold"
sleep 2
menu=$(wait_ui 20 menu "" File) || fail "no File menu"
for _ in $(seq 20); do
    click_line "$menu"
    switch=$(wait_ui 20 menuitem File "Switch Device") || fail "no Switch Device"
    sleep 0.3
    click_line "$switch"
    item=$(wait_ui 12 menuitem "Switch Device" "$bold") && break
    xdotool key Escape Escape
    sleep 0.5
done
[ -n "${item:-}" ] || fail "Switch Device does not list \"$bold\": $(ui menuitem "Switch Device" | cut -f3)"
[ -n "$(ui menuitem "Switch Device" "$zero")" ] || fail "Switch Device does not list \"$zero\""
screenshot switch-menu
click_line "$item"
for _ in $(seq 80); do
    [ "$(ui choice cbxDevice_ | head -1 | cut -f4)" = "$bold" ] && break
    sleep 0.25
done
[ "$(ui choice cbxDevice_ | head -1 | cut -f4)" = "$bold" ] ||
    fail "the pick shows $(ui choice cbxDevice_ | head -1 | cut -f4)"
alive "after the switch"

step "its backup's note"
sleep 1
menu_pick File "Back Up Device..."
click_line "$(wait_ui 40 button continueBtn_)" || fail "no backup question"
click_line "$(wait_ui 40 button desOKBun_)" || fail "no destination window"
note=""
for _ in $(seq 240); do
    note=$(ui label backupNote_ | head -1 | cut -f3)
    [ -n "$note" ] && break
    sleep 0.25
done
[[ "$note" == "The backup of $bold ended"* ]] || fail "the note reads: $note"
sleep 0.5
screenshot note
alive "after the backup"
quit_velmora
echo "journey markup_names passed"
