#!/usr/bin/env bash
# The engine binary in its window on a private Xvfb, driven through XTEST,
# with a script that logs every input callback: a key gives its control
# before its key, a held key repeats as presses, a move and a click in one frame give the cursor first,
# the right Ctrl alone is 305 and counts as Ctrl, the keypad follows Num
# Lock, a key captured through TheInputProxy drives its control once applied
# (a stopped capture takes nothing), a cursor the script moves reaches
# OnPosition at once, and with the focus on another window the controls stay
# as they were and the script cannot read the cursor.
# Usage: engine_input.sh <engine> <fixture data folder> <tools folder>
set -euo pipefail
exe="$1"
fixture="$2"
tools="$3"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
xvfb_pid=
other_pid=
cleanup() {
  [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null || true
  [ -n "${engine_pid:-}" ] && kill -KILL "$engine_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/engine_wait.sh"
log="$work/docs/Vorn/Wildlorn/log.txt"
fail() { echo "FAIL: $*"; [ -f "$log" ] && grep 'INPUT' "$log" | tail -40; exit 1; }

start_xvfb "$work"

mkdir -p "$work/run/bin" "$work/docs"
cp -r "$fixture" "$work/run/data"
cd "$work/run/bin"
WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$work/stdout.txt" "$exe" -nosound
wait_for "$log" 'INPUT ready' || fail "the game did not start: $(cat "$work/stdout.txt")"
id=$(timeout 60 xdotool search --sync --name '^Wildlorn$' | head -1)
[ -n "$id" ] || fail "no game window"
timeout 30 xdotool windowfocus --sync "$id"

# mark: the number of input lines so far; since <mark>: the lines after it.
mark() { grep -c 'INPUT ' "$log" || true; }
since() { grep 'INPUT ' "$log" | tail -n +"$(($1 + 1))" | sed 's/.*INPUT //'; }
# await <mark> <regex>: waits for a line after the mark.
await() {
  for ((i = 0; i < wait_cap_tenths; i++)); do
    since "$1" | grep -q -E "$2" && return 0
    sleep 0.1
  done
  return 1
}
# before <mark> <first> <second>: the first line comes before the second.
before() {
  local a b
  a=$(since "$1" | grep -n -m1 -x -E "$2" | cut -d: -f1)
  b=$(since "$1" | grep -n -m1 -x -E "$3" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}

# A key: its control (W drives control 5) before the key, then both releases.
m=$(mark)
xdotool key w
await "$m" '^OnControl 5 false 0$' || fail "no release of control 5"
before "$m" 'OnControl 5 true 1' 'OnInputKey 119 true ctrl=false' || fail "the control did not come first"
before "$m" 'OnInputKey 119 true ctrl=false' 'OnInputKey 119 false ctrl=false' || fail "no key release"
before "$m" 'OnControl 5 true 1' 'OnControl 5 false 0' || fail "control 5 out of order"

# Held, a key repeats as presses alone (the server's repeat is detectable):
# no release before the real one, and its control changes once each way.
m=$(mark)
python3 "$tools/xtestkeys.py" down w
await "$m" '^OnControl 5 true 1$' || fail "W did not press control 5"
for ((i = 0; i < wait_cap_tenths; i++)); do
  [ "$(since "$m" | grep -c -x 'OnInputKey 119 true ctrl=false')" -ge 3 ] && break
  sleep 0.1
done
python3 "$tools/xtestkeys.py" up w
await "$m" '^OnControl 5 false 0$' || fail "no release of the held W"
[ "$(since "$m" | grep -c -x 'OnInputKey 119 true ctrl=false')" -ge 3 ] || fail "a held key did not repeat"
[ "$(since "$m" | grep -c -x 'OnInputKey 119 false ctrl=false')" -eq 1 ] || fail "a held key repeated as releases"
[ "$(since "$m" | grep -c '^OnControl 5 ')" -eq 2 ] || fail "control 5 changed more than twice"

# A move and a click in one go: the cursor first, then the button with y
# counted from the bottom of the 720-high window.
m=$(mark)
xdotool mousemove --window "$id" 100 200 click 1
await "$m" '^OnMouseButton 1000 false 100 520$' || fail "no click at (100, 520)"
before "$m" 'OnPosition 100 520' 'OnMouseButton 1000 true 100 520' || fail "the cursor did not come first"
since "$m" | grep -q -x 'OnMouseMove 100 520' || fail "no mouse move"

# The right Ctrl alone, as the keyboard sends it: 305, and Ctrl is down.
m=$(mark)
python3 "$tools/xtestkeys.py" down Control_R
await "$m" '^OnInputKey 305 true ctrl=true$' || fail "the right Ctrl is not 305 and Ctrl"
python3 "$tools/xtestkeys.py" up Control_R
await "$m" '^OnInputKey 305 false ctrl=false$' || fail "no release of the right Ctrl"
! since "$m" | grep -q 'OnInputKey 306' || fail "the left Ctrl came with the right one"

# The keypad follows Num Lock: 1 is the keypad's 1 with it on, End with it off.
m=$(mark)
python3 "$tools/xtestkeys.py" tap Num_Lock tap KP_1 tap Num_Lock tap KP_End
await "$m" '^OnInputKey 279 false' || fail "no keypad End with Num Lock off"
before "$m" 'OnInputKey 300 true.*' 'OnInputKey 257 true.*' || fail "no keypad 1 with Num Lock on"

# Remapping: F2 captures the next key for control 29 (Enter), K is taken on
# release with its virtual-key code and reported changed; once applied, K
# drives control 29. The keys go a human's pace apart: a press that reaches
# the game in the frame before the script starts the capture is no capture.
m=$(mark)
python3 "$tools/xtestkeys.py" --delay 150 tap F2 tap k
await "$m" '^OnControlMapped 0 29 75 1$' || fail "K was not captured for control 29: $(since "$m")"
python3 "$tools/xtestkeys.py" --delay 150 tap F3
await "$m" '^applied$' || fail "the mapping was not applied"
m=$(mark)
python3 "$tools/xtestkeys.py" --delay 150 tap k
await "$m" '^OnControl 29 false 0$' || fail "K does not drive control 29: $(since "$m")"
before "$m" 'OnControl 29 true 1' 'OnControl 29 false 0' || fail "control 29 out of order"
# A capture stopped while pending takes nothing: W is W again.
m=$(mark)
python3 "$tools/xtestkeys.py" --delay 150 tap F4
await "$m" '^stopped$' || fail "the capture was not stopped"
python3 "$tools/xtestkeys.py" --delay 150 tap w
await "$m" '^OnControl 5 false 0$' || fail "W after a stopped capture: $(since "$m")"
! since "$m" | grep -q 'OnControlMapped' || fail "a stopped capture reported"

# The cursor moved by the script reaches OnPosition within the call (y one
# apart: the window counts rows from the bottom row, the handler from the
# bottom edge), and the script reads it back with the focus.
m=$(mark)
python3 "$tools/xtestkeys.py" --delay 150 tap F6 tap F7
await "$m" '^moved$' || fail "the cursor was not moved"
before "$m" 'OnPosition 300 401' 'moved' || fail "the new place did not reach OnPosition first: $(since "$m")"
await "$m" '^cursor 300 400$' || fail "the cursor reads back wrong: $(since "$m")"

# With the focus on another window the controls keep what they had: W held
# stays held though it is let go there, and A pressed there does nothing.
# Back in the game the input starts afresh.
xmessage -name other -geometry 200x100+1500+800 'another window' &
other_pid=$!
other=$(timeout 60 xdotool search --sync --classname '^other$' | head -1)
[ -n "$other" ] || fail "no other window"
m=$(mark)
python3 "$tools/xtestkeys.py" down w
await "$m" '^OnControl 5 true 1$' || fail "W did not press control 5"
timeout 30 xdotool windowfocus --sync "$other"
m=$(mark)
python3 "$tools/xtestkeys.py" up w down a
# Two cursor probes later the game has run frames since the keys went out.
awaited=0
for ((i = 0; i < wait_cap_tenths; i++)); do
  [ "$(since "$m" | grep -c '^cursor ' || true)" -ge 2 ] && { awaited=1; break; }
  sleep 0.1
done
[ "$awaited" -eq 1 ] || fail "the game ran no frames with the focus elsewhere"
! since "$m" | grep -q 'OnControl' || fail "a control changed with the focus elsewhere: $(since "$m")"
python3 "$tools/xtestkeys.py" up a
timeout 30 xdotool windowfocus --sync "$id"
await "$m" '^OnControl 5 false 0$' || fail "control 5 not let go back in the game"
! since "$m" | grep -q 'OnControl 7' || fail "A pressed elsewhere reached the game"
since "$m" | grep -q -x 'cursor nil nil' || fail "the cursor was read without the focus: $(since "$m" | grep cursor)"

stop_engine || fail "the engine did not quit on SIGINT"
[ "$status" -eq 0 ] || fail "engine exited with $status"
echo "keyboard and mouse reached the scripts through the window"
