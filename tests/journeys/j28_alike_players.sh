#!/usr/bin/env bash
# Two players written by GNUpod, alike in name, library ID and track numbers: the device-connect
# window lists them apart by their volumes, the second picked shows its own song, and the
# pop-up then picks the first, which shows its own. j28_alike_players.sh BIN_DIR OUT_DIR
source "$(dirname "$0")/lib.sh" alike_players "$@"

for pod in PodA PodB; do
    title="Song of $pod"
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" \
        -metadata "title=$title" "$scratch/$pod.mp3" || fail "ffmpeg made no song"
    mkdir "$VELMORA_VOLUMES/$pod"
    gnupod_INIT -m "$VELMORA_VOLUMES/$pod" </dev/null >>"$log" 2>&1 || fail "gnupod_INIT failed"
    gnupod_addsong -m "$VELMORA_VOLUMES/$pod" "$scratch/$pod.mp3" >>"$log" 2>&1 ||
        fail "gnupod_addsong failed"
    mktunes -m "$VELMORA_VOLUMES/$pod" >>"$log" 2>&1 || fail "mktunes failed"
done
no_welcome

step "the device-connect window lists both apart"
start_velmora
if hint=$(wait_ui 40 button OKButton_); then
    sleep 0.3
    click_line "$hint"
fi
second=$(wait_item 80 imageBrowser_ "GNUpod 0.99.8 (PodB)") ||
    fail "no cell for PodB: $(ui item imageBrowser_ | cut -f6 | paste -sd'|')"
wait_item 4 imageBrowser_ "GNUpod 0.99.8 (PodA)" >/dev/null || fail "no cell for PodA"
screenshot connect
click_line "$second"
sleep 0.4
click_line "$(wait_ui 40 button btnContinu_)" || fail "no Continue"

step "the second's song is shown"
wait_main_window
wait_item_like 120 CommonListView "^Song of PodB$" >/dev/null || fail "PodB's song is not shown"
[ -z "$(ui item CommonListView | awk -F'\t' '$6 == "Song of PodA"')" ] ||
    fail "PodA's song is shown for PodB"
screenshot second

step "the pop-up picks the first"
[ "$(ui choice cbxDevice_ | cut -f3-)" = "1	GNUpod 0.99.8 (PodB)" ] ||
    fail "the pop-up does not show PodB: $(ui choice cbxDevice_)"
popup=$(wait_ui 40 widget cbxDevice_) || fail "no device pop-up"
click_line "$popup"
sleep 0.5
xdotool key Up Return
for _ in $(seq 40); do
    [ "$(ui choice cbxDevice_ | cut -f3-)" = "0	GNUpod 0.99.8 (PodA)" ] && break
    sleep 0.25
done
[ "$(ui choice cbxDevice_ | cut -f3-)" = "0	GNUpod 0.99.8 (PodA)" ] ||
    fail "the pop-up did not pick PodA: $(ui choice cbxDevice_)"
wait_item_like 120 CommonListView "^Song of PodA$" >/dev/null || fail "PodA's song is not shown"
screenshot first
quit_velmora
echo "journey alike_players passed"
