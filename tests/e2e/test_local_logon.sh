#!/usr/bin/env bash
# A sysop's local logon at an 80x25 terminal: the name prompt, the menu, a refused and
# an accepted number, the status line, and what the door leaves behind.
#   usage: bash test_local_logon.sh PATH_TO_langdoor
set -u

binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
example=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
socket="langdoor-logon-$$-$RANDOM"
failures=0

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

screen() { tmux -L "$socket" capture-pane -p; }
row() { screen | sed -n "$1p"; }

# Waits up to 10 s for the screen to show text.
wait_for() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "screen never showed: $1"
    screen
    return 1
}

# Column (from 1) where text starts in a row, 0 when it is not there.
column_of() {
    row "$1" | awk -v t="$2" '{ i = index($0, t); print i }'
}

expect_row() {
    local got
    got=$(row "$1" | sed 's/ *$//')
    [ "$got" = "$2" ] || fail "row $1 is '$got', expected '$2'"
}

expect_column() {
    local got
    got=$(column_of "$1" "$2")
    [ "$got" = "$3" ] || fail "'$2' on row $1 at column $got, expected $3"
}

cp "$example/langdoor.cfg" "$example/languages.txt" "$example/selection.dat" "$work/"
unset LANGDOOR_COM1 LANGDOOR_COM2 LANGDOOR_COM3 LANGDOOR_COM4 LANGDOOR_CONSOLE LANGDOOR_VIDEO

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
    "sh -c '\"$binary\" langdoor.cfg /L; echo EXIT=\$? > exit.txt; sleep 120'" || {
    echo "FAIL: tmux did not start"
    exit 1
}

wait_for "Please enter your name:" || exit 1
expect_row 1 "■ Local Logon"
tmux -L "$socket" send-keys "Sysop Tester" Enter

wait_for "Enter number for Language selection :" || exit 1
expect_row 1 "                          HARBOUR LIGHT BBS LANGUAGES"
expect_row 3 ""
expect_column 4 "1. English" 2
expect_column 4 "2. Deutsch" 42
expect_column 8 "9. Norsk" 2
expect_column 8 "10. Dansk" 41
expect_column 9 "11. Suomi" 1
expect_column 9 "12. Polski" 41
expect_row 10 ""
expect_row 11 "Enter number for Language selection :"
row 24 | grep -qF "Sysop Tester" || fail "row 24 lacks the caller's name: $(row 24)"
row 25 | grep -qF "(LOCAL)" || fail "row 25 lacks the local marker: $(row 25)"
row 25 | grep -qF "Time Left" || fail "row 25 lacks the time left: $(row 25)"

# Out of range: blanked and asked again in place, so only the second entry shows.
tmux -L "$socket" send-keys "99" Enter
tmux -L "$socket" send-keys "4" Enter

for _ in $(seq 100); do
    [ -s "$work/exit.txt" ] && break
    sleep 0.1
done
[ "$(cat "$work/exit.txt" 2>/dev/null)" = "EXIT=0" ] || fail "exit: $(cat "$work/exit.txt" 2>/dev/null || echo none)"
expect_row 11 "Enter number for Language selection : 4"
expect_row 12 ""
expect_row 24 ""
expect_row 25 ""

size=$(stat -c %s "$work/selection.dat")
[ "$size" = 256 ] || fail "selection file is $size bytes, expected 256"
bytes=$(od -A n -t u1 -j 36 -N 8 "$work/selection.dat" | tr -s ' ' | sed 's/^ //')
[ "$bytes" = "36 37 4 0 40 41 42 43" ] || fail "bytes 36-43 are '$bytes'"

# Standard input that is no terminal: there is no keyboard to take the name from. The
# door ends at once with the read fault, reports it on standard error, stores nothing.
headless="$work/headless"
mkdir "$headless" && cp "$example/langdoor.cfg" "$example/languages.txt" "$example/selection.dat" "$headless/"
(cd "$headless" && timeout 20 "$binary" langdoor.cfg /L </dev/null >stdout.txt 2>stderr.txt)
code=$?
[ "$code" = 161 ] || fail "headless local logon: exit $code, expected 161"
grep -qF "Run-time error 161: device read fault" "$headless/stderr.txt" ||
    fail "headless local logon: standard error was '$(cat "$headless/stderr.txt")'"
cmp -s "$headless/selection.dat" "$example/selection.dat" || fail "headless local logon changed the selection file"

if [ "$failures" -ne 0 ]; then
    echo "--- last screen"
    screen
    exit 1
fi
echo "local logon: ok"
