#!/usr/bin/env bash
# The engine binary on the sample data with an X server: a private Xvfb on a
# display number it picks. With no settings the game window opens at
# 1280 x 720 with its title, shows the sample game's frame (its clear
# colour over the whole client area, where the server painted nothing) and
# takes Space from the keyboard, a resize by another client follows the 16:9
# sizing rule, closing it through WM_DELETE_WINDOW ends the engine with exit
# code 0, and settings.ini keeps the window's [graphics] keys.
# Usage: engine_window.sh <engine> <x11_delete_window> <tools folder>
set -euo pipefail
exe="$1"
close_window="$2"
tools="$3"
docs=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$docs"
}
trap cleanup EXIT
export WILDLORN_DOCUMENTS_DIR="$docs"
source "$(dirname "$0")/engine_wait.sh"
fail() { echo "$*"; exit 1; }

# The server's root is white, and the game window has no background of its
# own: until GL presents a frame, the window shows white.
start_xvfb "$docs" -wr

cd "$(dirname "$exe")"
log="$docs/Vorn/Wildlorn/log.txt"
start_engine "$docs/stdout.txt" "$exe" -nosound
wait_for "$log" 'Reset\(\) returning' || fail "the game did not start: $(cat "$docs/stdout.txt")"
grep -q "The game window is on the X server $DISPLAY" "$log" || fail "no X11 back-end line: $(cat "$log")"
id=$(timeout 60 xdotool search --sync --name '^Wildlorn$' | head -1)
[ -n "$id" ] || fail "no game window"

info=$(xwininfo -id "$id")
grep -q 'Width: 1280$' <<< "$info" && grep -q 'Height: 720$' <<< "$info" || fail "window is not 1280x720: $info"
props=$(xprop -id "$id" WM_NAME _NET_WM_NAME)
grep -q 'WM_NAME(STRING) = "Wildlorn"' <<< "$props" || fail "no title: $props"
grep -q '_NET_WM_NAME(UTF8_STRING) = "Wildlorn"' <<< "$props" || fail "no UTF-8 title: $props"

# The sample game's world draws nothing yet: the post processor carries its
# opaque black through the colour grade to the window every frame.
# The sample game's frame: a night sky above the camp's firelit ground.
frame() { xwd -silent -id "$id" | python3 "$tools/xwdpixel.py" - 0,0 1279,0 1001,2 640,640; }
sample_frame() { [[ "$(frame)" =~ ^000000\ 000000\ 000000\ [0-9a-f]{6}$ ]] && [[ "$(frame)" != *" 000000" ]]; }
for ((i = 0; i < wait_cap_tenths; i++)); do
  sample_frame && break
  kill -0 "$engine_pid" 2>/dev/null || fail "the engine ended: $(cat "$docs/stdout.txt")"
  sleep 0.1
done
sample_frame || fail "the frame is not the sample game's: $(frame)"
# Its characters' animations end and queue the next as the walkers stop.
wait_for "$log" 'stops to rest at tick' || fail "no walker's animation queued an idle one"

# The sample game takes the keyboard in its window: Space feeds the fire.
timeout 30 xdotool windowfocus --sync "$id"
xdotool key space
wait_for "$log" 'a log is put on the fire' || fail "Space did not reach the sample game: $(tail -40 "$docs/stdout.txt")"

# Dragged to 500 x 500, the window keeps 16:9 at 640 x 360 at least.
xdotool windowsize "$id" 500 500
for ((i = 0; i < wait_cap_tenths; i++)); do
  xwininfo -id "$id" | grep -q 'Width: 640$' && xwininfo -id "$id" | grep -q 'Height: 360$' && break
  sleep 0.1
done
info=$(xwininfo -id "$id")
grep -q 'Width: 640$' <<< "$info" && grep -q 'Height: 360$' <<< "$info" || fail "resize broke the rule: $info"

"$close_window" "$id" || fail "could not send WM_DELETE_WINDOW"
wait_exit || fail "the engine did not end after the close message"
[ "$status" -eq 0 ] || fail "engine exited with $status: $(cat "$docs/stdout.txt")"
grep -q '^Quit requested after ' "$docs/stdout.txt" || fail "RequestShutdown not run"
grep -q 'Shutting down$' "$log" || fail "no shutdown line"
# The frame's passes found their effects, and nothing was left at shutdown.
! grep -E 'Missing Shader|Error compiling|ORPHANED|Orphaned' "$log" || fail "the passes went wrong: $(cat "$log")"

settings="$docs/Vorn/Wildlorn/settings.ini"
section=$(sed -n '/^\[graphics\]/,/^\[/p' "$settings")
for key in 'windowed_width *= *640$' 'windowed_height *= *360$' 'window_x *= *-?[0-9]+$' 'window_y *= *-?[0-9]+$'; do
  grep -q -E "^$key" <<< "$section" || fail "settings.ini lacks $key in [graphics]: $(cat "$settings")"
done
echo "the engine opened its window, drew the sample game and closed on WM_DELETE_WINDOW"
