#!/bin/bash
# The console on a real terminal: the demo runs in an 80x25 tmux pane, its glyphs are
# read back from the pane, a function key ends it, and the pane's terminal is in its
# own (cooked) modes again with the last screen left on it.
set -u
demo="$(dirname "$1")/console_demo"
[ -x "$demo" ] || { echo "no console_demo next to $1"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

work=$(mktemp -d)
socket="langdoor-console-$$-$RANDOM"
export LANG=C.UTF-8
tmuxc() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tmuxc kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Waits up to 10 s for a file to appear.
wait_for() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s for the pane to show a text.
wait_for_screen() {
    for _ in $(seq 100); do
        tmuxc capture-pane -p -t demo >"$work/screen" 2>/dev/null
        grep -qF -- "$1" "$work/screen" && return 0
        sleep 0.1
    done
    return 1
}

tmuxc new-session -d -s demo -x 80 -y 25 \
    "env -u LANGDOOR_CONSOLE -u LANGDOOR_COM1 '$demo'; echo \$? >'$work/rc'; stty -a >'$work/stty'; sleep 60" ||
    { echo "tmux did not start"; exit 1; }

wait_for_screen "Press any key to end." || fail "the demo's screen did not appear"
screen="$work/screen"
for glyph in "═" "■" "☺" "←" "╔" "⌂" "Ç" "√"; do
    grep -qF -- "$glyph" "$screen" || fail "glyph $glyph is not on the screen"
done
grep -qF "last line, the window scrolled" "$screen" || fail "the window's text is missing"
grep -qF "first line, scrolled away" "$screen" && fail "the window did not scroll"
[ "$(sed -n 1p "$screen" | cut -c2-23)" = "langdoor console demo " ] || fail "the title is not on row 1"
[ "$(wc -l <"$screen")" -le 25 ] || fail "more than 25 rows drawn"

tmuxc send-keys -t demo F10
wait_for "$work/rc" || fail "the demo did not end at a key"
[ "$(cat "$work/rc" 2>/dev/null)" = "0" ] || fail "exit code $(cat "$work/rc" 2>/dev/null), not 0"
wait_for "$work/stty" || fail "stty did not run after the demo"
grep -qE '(^| )icanon( |$)' "$work/stty" || fail "the terminal is not canonical again"
grep -qE '(^| )echo( |$)' "$work/stty" || fail "the terminal does not echo again"
grep -qE '(^| )isig( |$)' "$work/stty" || fail "the terminal's signals are not back"

# The last screen stays, and the cursor waits on row 24 as a BBS expects it.
tmuxc capture-pane -p -t demo >"$screen"
grep -qF "═" "$screen" || fail "the last screen was not left on the terminal"
[ "$(tmuxc display-message -p -t demo '#{cursor_x},#{cursor_y}')" = "0,23" ] ||
    fail "cursor at $(tmuxc display-message -p -t demo '#{cursor_x},#{cursor_y}'), not row 24 column 1"

[ "$failures" -eq 0 ] && echo "console demo: ok"
[ "$failures" -eq 0 ]
