#!/usr/bin/env bash
# The engine binary on a private Xvfb with a script that drives a
# GraphicsOptions component: bloom and distortion switch through the game
# object, display queries out of range answer nil or -1 and never stop the
# game, the current mode is the screen's size, and small textures are kept
# in [graphics] of settings.ini (read here with Python's configparser), so
# a second run starts with them on.
# Usage: engine_graphics.sh <engine> <fixture data folder>
set -euo pipefail
exe="$1"
fixture="$2"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
xvfb_pid=
cleanup() {
  [ -n "${engine_pid:-}" ] && kill -KILL "$engine_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/engine_wait.sh"
log="$work/docs/Vorn/Wildlorn/log.txt"
fail() { echo "FAIL: $*"; [ -f "$log" ] && grep 'GFX' "$log" | tail -40; exit 1; }

Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.txt" &
xvfb_pid=$!
for ((i = 0; i < wait_cap_tenths; i++)); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
  sleep 0.1
done
export DISPLAY=":$(head -1 "$work/display")"

mkdir -p "$work/run/bin" "$work/docs"
cp -r "$fixture" "$work/run/data"
cd "$work/run/bin"
run() {
  rm -f "$log"
  WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$work/stdout.txt" "$exe" -nosound
  wait_exit || fail "the engine did not quit"
  [ "$status" -eq 0 ] || fail "engine exited with $status: $(tail -20 "$work/stdout.txt")"
  grep -q 'GFX done' "$log" || fail "the script did not finish: $(tail -20 "$log")"
}
# got <name> <value>: the script logged exactly that value.
got() { grep -q -x -E ".*GFX $1 $2" "$log" || fail "$1 is not '$2': $(grep "GFX $1 " "$log")"; }

run
got small_at_start false
got small true
got bloom_on true
got bloom_off false
got distortion true
got same_object true
got displays '[1-9][0-9]*'
got name0 string
got name_out nil
got name_negative nil
got name_huge nil
got current 1600x900
got mode_out '-1 -1 -1'
got mode_bad_display '-1 -1 -1'
got modes_bad_display 0
got missing_argument true

python3 - "$work/docs/Vorn/Wildlorn/settings.ini" <<'PY' || fail "settings.ini: $(cat "$work/docs/Vorn/Wildlorn/settings.ini")"
import configparser, sys
s = configparser.ConfigParser()
s.optionxform = str
s.read(sys.argv[1])
assert s.get("graphics", "use_small_textures") == "true", dict(s["graphics"])
PY

# The setting survives a restart.
run
got small_at_start true
echo "engine graphics options: ok"
