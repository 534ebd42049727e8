#!/usr/bin/env bash
# Runs the engine binary headless on small fixture data folders and checks
# exit codes, log lines, the settings written on a fresh user folder, patch
# shadowing, and that scripts lacking or failing in every callback run on.
set -euo pipefail
exe="$1"
fixtures="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }

# run <fixture folder> <seconds> [args...]: lays out <work>/run/{bin,data}
# with the fixture as the data folder and a fresh user folder; sets status.
run() {
  local fixture="$1" seconds="$2"
  shift 2
  rm -rf "$work/run" "$work/docs"
  mkdir -p "$work/run/bin" "$work/docs"
  cp -r "$fixture" "$work/run/data"
  log="$work/docs/Vorn/Wildlorn/log.txt"
  status=0
  (cd "$work/run/bin" && WILDLORN_DOCUMENTS_DIR="$work/docs" \
     timeout --preserve-status -s INT -k 10 "$seconds" "$exe" "$@" > "$work/stdout.txt" 2>&1) || status=$?
}

# A missing main.lua: the reset fails, exit code 1 with the start-up failure line.
mkdir -p "$work/empty/scripts"
run "$work/empty" 5 -nosound
[ "$status" -eq 1 ] || fail "missing main.lua exited with $status"
grep -q 'Error loading main.lua$' "$log" || fail "no 'Error loading main.lua'"
grep -q 'Error during game initialization!$' "$log" || fail "no game initialization error"
grep -q 'Shutting down$' "$log" || fail "no shutdown after a failed start"

# Callbacks missing or failing in every way: the engine keeps running and
# shuts down cleanly; only the first script error is reported.
run "$fixtures/badcallbacks" 2 -nosound
[ "$status" -eq 0 ] || fail "bad callbacks exited with $status"
grep -q 'Reset() returning$' "$log" || fail "bad callbacks: no reset"
grep -q 'Trying to call a nil value from luaUpdate' "$log" || fail "missing Update not reported"
grep -q 'Shutting down$' "$log" || fail "bad callbacks: no clean shutdown"
grep -q 'frames survived' "$work/stdout.txt" || fail "WallUpdate stopped running"

# Settings written on a fresh user folder hold the defaults.
run "$fixtures/basic" 1 -nosound
[ "$status" -eq 0 ] || fail "basic exited with $status"
python3 - "$work/docs" <<'PY' || fail "settings defaults"
import configparser, sys
docs = sys.argv[1]
s = configparser.ConfigParser(); s.optionxform = str
s.read(docs + "/Vorn/Wildlorn/settings.ini")
assert s["STEAM"]["DISABLECLOUD"] == "false"
assert s["MISC"]["ENABLECONSOLE"] == "false"
assert s["MISC"]["FIRST_TIME_INSTALL"] == "false"
assert s["MISC"]["autocompiler_enabled"] == "true"
a = configparser.ConfigParser(); a.optionxform = str
a.read(docs + "/Vorn/Agreements/Wildlorn/agreements_settings.ini")
assert a["DATA_COLLECTION"]["enabled"] == "true"
PY

# The newest patch folder holding patchinfo.txt shadows the data folder;
# an older patch and a newer one without patchinfo.txt do not.
run "$fixtures/patched" 1 -nosound
[ "$status" -eq 0 ] || fail "patched exited with $status"
grep -q '^main from PATCH07$' "$work/stdout.txt" || { cat "$work/stdout.txt"; fail "patch did not shadow main.lua"; }
echo "engine fixtures passed"
