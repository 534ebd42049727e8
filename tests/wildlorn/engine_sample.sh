#!/usr/bin/env bash
# The sample game in its window on a private Xvfb, played through XTEST as a
# newcomer plays it: Space feeds the fire; typing renames the camp, and while
# the name field has the keyboard its keys are no controls (the space typed
# and the Enter that ends the renaming feed nothing); the fire goes out with
# its last log; at dusk the character under the mouse still lights up; and
# the camp stands on its generated island, which F5 makes anew.
# Usage: engine_sample.sh <engine> <tools folder>
set -euo pipefail
exe="$1"
tools="$2"
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "${engine_pid:-}" ] && kill -KILL "$engine_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/engine_wait.sh"
log="$work/docs/Vorn/Wildlorn/log.txt"
out="$work/stdout.txt"
fail() { echo "FAIL: $*"; [ -f "$log" ] && tail -n 40 "$log"; exit 1; }
keys() { python3 "$tools/xtestkeys.py" --delay 60 "$@"; }
feeds() { grep -c 'a log is put on the fire' "$log" || true; }

start_xvfb "$work"
mkdir -p "$work/docs"
cd "$(dirname "$exe")"
WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$out" "$exe" -nosound
wait_for "$out" '^Wildlorn sample game started$' || fail "the sample did not start: $(tail -5 "$out")"
id=$(timeout 60 xdotool search --sync --name '^Wildlorn$' | head -1)
[ -n "$id" ] || fail "no game window"
timeout 30 xdotool windowfocus --sync "$id"

# The camp is built on the island once it is back (a sanitizer build takes
# its time making it), START under the fire and the island's land round the
# plateau.
wait_for "$log" 'island map: ' || fail "no island came back"
grep -q -E 'the camp on START \(on the island.s (land|sand)\), [1-9][0-9]* land tiles round the plateau, Ash on its' "$log" ||
  fail "the camp is not on the island: $(grep 'island map: ' "$log")"

# Space alone feeds the fire and leaves the name as it is.
keys tap space
wait_for "$log" 'a log is put on the fire' || fail "Space did not feed the fire"
grep -q 'the name field takes the keyboard' "$log" && fail "Space gave the name field the keyboard"

# Ctrl+U gives the field the keyboard and clears it; the typed space is a
# space, not a log on the fire. Typed text reaches the scripts as the window
# hands it over and keys at the next update, so a slow frame could take the
# first letter before the clear: the typing waits for the clear, as a player
# sees the field empty before typing.
keys down Control_L tap u up Control_L
wait_for "$log" "the camp is now called ''" || fail "Ctrl+U did not clear the name"
keys down Shift_L tap p up Shift_L tap i tap n tap e tap space down Shift_L tap c up Shift_L tap a tap m tap p
wait_for "$log" "the camp is now called 'Pine Camp'" ||
  fail "typing did not rename the camp: $(grep -o "the camp is now called.*" "$log" | tail -3 | tr '\n' ' ')"
# Enter gives the keyboard back and feeds nothing; the next Space feeds once.
keys tap Return
wait_for "$log" 'the name field gives back the keyboard' || fail "Enter did not end the renaming"
keys tap space
for ((i = 0; i < wait_cap_tenths; i++)); do [ "$(feeds)" -ge 2 ] && break; sleep 0.1; done
[ "$(feeds)" -eq 2 ] || fail "$(feeds) logs were put on the fire, not 2 (one for each Space outside the field)"

# The logs burn one a second; the fire goes out with the last, then dusk falls.
wait_for "$log" 'the fire goes out at tick' || fail "the fire did not go out"
wait_for "$log" 'dusk falls at tick' || fail "dusk did not fall"
dusk=$(grep -o 'dusk falls at tick [0-9]*' "$log" | grep -o '[0-9]*$')
# Full dark is 150 ticks later.
for ((i = 0; i < wait_cap_tenths * 2; i++)); do
  tick=$(grep -o '^tick [0-9]*' "$out" | tail -1 | grep -o '[0-9]*$' || echo 0)
  [ "$tick" -ge $((dusk + 180)) ] && break
  sleep 0.1
done
[ "$tick" -ge $((dusk + 180)) ] || fail "the night did not come"

# In the dark, the mouse goes over the camp until a character is under it;
# round that point, the lit skin of a character shows while it is there (the
# unlit ones are dark shapes, the labels and the embers' glow another
# colour) and not once the mouse has left.
skin() {
  xwd -id "$id" -silent > "$work/dump.xwd" || return 1
  python3 - "$tools" "$work/dump.xwd" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import xwdpixel
px, py = int(sys.argv[3]), int(sys.argv[4])
pixels, width, height, stride, size, order, masks = xwdpixel.read_dump(open(sys.argv[2], 'rb').read())
count = 0
for y in range(max(py - 60, 0), min(py + 60, height)):
    for x in range(max(px - 60, 0), min(px + 60, width)):
        raw = pixels[y * stride + x * size:y * stride + x * size + size]
        value = int.from_bytes(raw, 'little' if order == 0 else 'big')
        r, g, b = (xwdpixel.channel(value, m) for m in masks)
        count += r > 200 and g > 130 and b < 150 and r - b > 80
print(count)
PY
}
hovers() { grep -c 'is under the mouse' "$log" || true; }
# went_dark <x> <y>: the mouse leaves and the skin-coloured pixels there drop
# below a quarter of the lit count, or by a lit character's worth (about 150
# pixels) where the fire lights the ground round it in the same colours. The
# highlight goes with the next frames drawn, which on a busy machine can
# take a while, so it looks again for ten seconds.
went_dark() {
  local i
  xdotool mousemove --window "$id" 5 5
  for ((i = 0; i < 20; i++)); do
    plain=$(skin "$1" "$2") || fail "no window dump"
    [ "$((plain * 4))" -lt "$lit" ] || [ "$((lit - plain))" -ge 100 ] && return 0
    sleep 0.5
  done
  return 1
}
# The smoke can hide a character, and skin-coloured ground (the road at
# dusk) can be near one: the sweep goes on past a place where the lit count
# does not drop once the mouse has left.
seen=$(hovers)
hit=
lit=0
plain=0
stayed=
for y in $(seq 140 16 560); do
  for x in $(seq 200 16 1080); do
    xdotool mousemove --window "$id" "$x" "$y"
    sleep 0.02
    [ "$(hovers)" -gt "$seen" ] || continue
    seen=$(hovers)
    sleep 0.2
    lit=$(skin "$x" "$y") || fail "no window dump"
    [ "$lit" -ge 40 ] || continue
    if went_dark "$x" "$y"; then hit="$x $y"; break 2; fi
    stayed="$stayed ($x,$y: $lit lit, $plain after)"
  done
done
[ "$seen" -gt 0 ] || fail "no character came under the mouse"
[ -n "$hit" ] || fail "at dusk no character under the mouse lit up and went dark once it left:${stayed:- none lit}"

# F5: a new island under the camp, the walkers back round the fire.
keys tap F5
wait_for "$log" 'the camp moves to the new island' || fail "F5 did not put the camp on a new island"
[ "$(grep -c 'island map: ' "$log")" -eq 2 ] || fail "F5 did not lay a second island"

stop_engine || fail "the engine did not quit on SIGINT"
[ "$status" -eq 0 ] || fail "engine exited with $status"
echo "the sample game played as its README says ($lit lit, $plain plain)"
