#!/usr/bin/env bash
# Runs the engine binary headless on small fixture data folders and checks
# exit codes, log lines, the settings written on a fresh user folder, patch
# shadowing, and that scripts lacking or failing in every callback run on.
set -euo pipefail
# The headless back-end, whatever desktop the tests run on.
unset DISPLAY
exe="$1"
fixtures="$2"
source "$(dirname "$0")/engine_wait.sh"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }

# run <fixture folder> <until> [args...]: lays out <work>/run/{bin,data}
# with the fixture as the data folder and a fresh user folder, runs the
# engine and sets status. <until> is "exit" (the engine ends by itself), or
# "out:REGEX" / "log:REGEX": once standard output or the log has such a line
# the engine is asked to quit with SIGINT. The line must come from this run
# (a seeded user folder may hold an old log) and after start-up, when the
# engine has its quit handler: a background process ignores SIGINT until then.
run() {
  local fixture="$1" until="$2"
  shift 2
  case "$until" in exit | out:* | log:*) ;; *) echo "run: unknown condition '$until'" >&2; exit 2 ;; esac
  rm -rf "$work/run" "$work/docs"
  mkdir -p "$work/run/bin" "$work/docs"
  # A prepared user folder, when the caller left one in $work/seed.
  if [ -d "$work/seed" ]; then cp -r "$work/seed/." "$work/docs/"; fi
  if [ -d "$work/mods" ]; then cp -r "$work/mods" "$work/run/mods"; fi
  cp -r "$fixture" "$work/run/data"
  log="$work/docs/Vorn/Wildlorn/log.txt"
  status=0
  pushd "$work/run/bin" > /dev/null
  WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$work/stdout.txt" "$exe" "$@"
  popd > /dev/null
  if [ "$until" != exit ]; then
    local where="$work/stdout.txt"
    [ "${until%%:*}" = log ] && where="$log"
    wait_for "$where" "${until#*:}" || echo "ENGINE WAIT: no line matching '${until#*:}'" >> "$work/stdout.txt"
    kill -INT "$engine_pid" 2> /dev/null || true
  fi
  # 99: the engine was still running at the cap and was killed.
  wait_exit || status=99
}

# A missing main.lua: the reset fails, exit code 1 with the start-up failure line.
mkdir -p "$work/empty/scripts"
run "$work/empty" exit -nosound
[ "$status" -eq 1 ] || fail "missing main.lua exited with $status"
grep -q 'Error loading main.lua$' "$log" || fail "no 'Error loading main.lua'"
grep -q 'Error during game initialization!$' "$log" || fail "no game initialization error"
grep -q 'Shutting down$' "$log" || fail "no shutdown after a failed start"

# Callbacks missing or failing in every way: the engine keeps running and
# shuts down cleanly; only the first script error is reported.
run "$fixtures/badcallbacks" "out:100 frames survived" -nosound
[ "$status" -eq 0 ] || fail "bad callbacks exited with $status"
grep -q 'Reset() returning$' "$log" || fail "bad callbacks: no reset"
grep -q 'Trying to call a nil value from luaUpdate' "$log" || fail "missing Update not reported"
grep -q 'Shutting down$' "$log" || fail "bad callbacks: no clean shutdown"
grep -q 'frames survived' "$work/stdout.txt" || fail "WallUpdate stopped running"

# Settings written on a fresh user folder hold the defaults.
run "$fixtures/basic" "out:Reset\(\) returning" -nosound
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
run "$fixtures/patched" "out:Reset\(\) returning" -nosound
[ "$status" -eq 0 ] || fail "patched exited with $status"
grep -q '^main from PATCH07$' "$work/stdout.txt" || { cat "$work/stdout.txt"; fail "patch did not shadow main.lua"; }

# A patch shipped as patch.zip shadows the data folder too; a damaged copy of
# its main.lua (one byte flipped, the directory untouched) is refused with a
# log line, and the data folder's main.lua runs instead.
cp -r "$fixtures/patched" "$work/zipped"
mkdir -p "$work/zipsrc/scripts" "$work/zipped/PATCH08"
echo 8 > "$work/zipped/PATCH08/patchinfo.txt"
echo 'print("main from PATCH08 zip")' > "$work/zipsrc/scripts/main.lua"
(cd "$work/zipsrc" && zip -q -X -0 "$work/zipped/PATCH08/patch.zip" scripts/main.lua)
run "$work/zipped" "out:Reset\(\) returning" -nosound
grep -q '^main from PATCH08 zip$' "$work/stdout.txt" || { cat "$work/stdout.txt"; fail "zip patch did not shadow main.lua"; }
python3 - "$work/zipped/PATCH08/patch.zip" <<'PY'
import sys, zipfile, struct
path = sys.argv[1]
info = zipfile.ZipFile(path).getinfo("scripts/main.lua")
b = bytearray(open(path, "rb").read())
n, m = struct.unpack_from("<HH", b, info.header_offset + 26)
b[info.header_offset + 30 + n + m + info.compress_size // 2] ^= 0xFF
open(path, "wb").write(b)
PY
run "$work/zipped" "out:Reset\(\) returning" -nosound
grep -q '^main from data$' "$work/stdout.txt" || { cat "$work/stdout.txt"; fail "a damaged zip entry was run"; }
grep -q '"scripts/main.lua" in ".*patch.zip" cannot be read: its CRC-32 does not match' "$log" || fail "no log line for the damaged zip entry"
rm -rf "$work/zipped" "$work/zipsrc"
# The script classes checked by scripts: entities, tags, parents, stale
# references, keep-alive; the script quits itself after 40 ticks.
mkdir -p "$work/seed/Vorn/Wildlorn" "$work/seed/Vorn/Agreements/Wildlorn"
printf '[STEAM]\nDISABLECLOUD = true\n' > "$work/seed/Vorn/Wildlorn/settings.ini"
printf '[DATA_COLLECTION]\nenabled = false\n\n[custom]\nkeep = me\n' \
  > "$work/seed/Vorn/Agreements/Wildlorn/agreements_settings.ini"
mkdir -p "$work/mods/beta_mod" "$work/mods/alpha_mod" "$work/mods/.hidden"
touch "$work/mods/not_a_folder.txt"
# The script quits itself: the engine must end without being asked.
run "$fixtures/scriptclasses" exit -nosound
rm -rf "$work/mods"
rm -rf "$work/seed"
out="$work/stdout.txt"
[ "$status" -ne 99 ] || fail "Sim.Quit did not end the game"
[ "$status" -eq 0 ] || { cat "$out"; fail "script classes exited with $status"; }
grep -q '^CHECK FAIL' "$out" && { grep '^CHECK' "$out"; fail "script checks failed"; }
grep -q '^CHECKS DONE 0 failures$' "$out" || { cat "$out"; fail "script checks did not finish"; }
grep -q '^AGREEMENT me$' "$out" || fail "agreements setting not read"
grep -q '^MODS alpha_mod,beta_mod$' "$out" || fail "mod folders not listed"

# Persistent strings: the header byte for byte, the envelope through Python's
# zlib and base64, the missing name, the name that tries to leave.
save="$work/docs/Vorn/Wildlorn/save"
grep -q '^SAVED plain true$' "$out" && grep -q '^SAVED packed true$' "$out" || fail "saves not reported"
grep -q '^SAVED outside false$' "$out" || fail "a name leaving the save folder was not refused"
grep -q '^MISSING false 0$' "$out" || fail "a missing name did not call back (false, \"\")"
grep -q '^READ packed true$' "$out" || fail "the encoded string did not read back"
[ "$(xxd -p "$save/plain_save")" = "564f524e2020202020312068656c6c6f" ] || { xxd "$save/plain_save"; fail "plain header"; }
[ "$(xxd -p -l 11 "$save/packed_save")" = "564f524e20202020203144" ] || { xxd -l 16 "$save/packed_save"; fail "encoded header"; }
python3 - "$save/packed_save" <<'PY' || fail "the envelope does not decode with zlib and base64"
import base64, struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:11] == b"VORN     1D", data[:11]
raw = base64.b64decode(data[11:], validate=True)
version, header, plain, packed = struct.unpack("<4I", raw[:16])
assert (version, header) == (1, 16) and packed == len(raw) - 16
text = zlib.decompress(raw[16:])
assert len(text) == plain and text == b"the quick brown fox jumps over the lazy dog. " * 40
PY
found=$(find "$work/docs" "$work/run" -name 'outside_save*' | wc -l)
[ "$found" -eq 0 ] || fail "a refused save name left a file"

# Settings changed by scripts, read back by Python; the credential never
# reaches settings.ini, and agreements_settings.ini keeps what it had.
python3 - "$work/docs" <<'PY' || fail "settings written by the script"
import configparser, sys
docs = sys.argv[1]
s = configparser.ConfigParser(); s.optionxform = str
s.read(docs + "/Vorn/Wildlorn/settings.ini")
assert s["graphics"]["from_script"] == "yes"
assert "doomed" not in s["graphics"]
assert not s.has_option("broadcasting", "auth_token")
assert "must-not-be-written" not in open(docs + "/Vorn/Wildlorn/settings.ini").read()
a = configparser.ConfigParser(); a.optionxform = str
a.read(docs + "/Vorn/Agreements/Wildlorn/agreements_settings.ini")
assert {k: dict(v) for k, v in a.items() if k != "DEFAULT"} == {
    "DATA_COLLECTION": {"enabled": "false"}, "custom": {"keep": "me"}}, dict(a)
PY
# A script trying to leave its data area through the engine's own calls: a
# sound redirect never carries a write beside the executable, modification
# times answer only where io.open may read, and a file whose finaliser the
# script took away is closed at the end without stopping the shutdown.
run "$fixtures/sandbox" exit -nosound
out="$work/stdout.txt"
[ "$status" -eq 0 ] || { cat "$out"; fail "sandbox exited with $status"; }
[ ! -e "$work/run/bin/x" ] || fail "a redirected write landed beside the executable"
grep -qx 'REDIRECTED WRITE false | sound/x.txt: Permission denied' "$out" || { cat "$out"; fail "redirected write"; }
grep -qx 'INSIDE WRITE inside' "$out" || { cat "$out"; fail "a redirect inside the data folder"; }
grep -qx "STAMP /etc/passwd false | cannot obtain information from file '/etc/passwd': invalid filepath" "$out" ||
  { cat "$out"; fail "modification time of /etc/passwd"; }
grep -qx "STAMP ../../../../etc/hostname false | cannot obtain information from file '../../../../etc/hostname': invalid filepath" \
  "$out" || { cat "$out"; fail "modification time of a path above the data folder"; }
grep -qx 'STAMP sound/ambient.txt 16 | nil' "$out" || { cat "$out"; fail "modification time of a data file"; }
grep -q "Closed 1 script files left open (first: 'sound/ambient.txt')" "$log" || fail "the file left open was not closed"
grep -q 'Assert failure' "$log" && fail "an assertion fired"
grep -q 'Shutting down$' "$log" || fail "sandbox: no clean shutdown"

# A script cannot add lines to the settings files: every attempt is a script
# error, and after a restart no other section changed and no credential was
# planted. Keys a hostile file held before any section are not written back
# where other ini readers refuse the file.
mkdir -p "$work/seed/Vorn/Wildlorn"
printf 'orphan = 1\n[STEAM]\nDISABLECLOUD = true\n' > "$work/seed/Vorn/Wildlorn/settings.ini"
run "$fixtures/settingslines" exit -nosound
[ "$status" -eq 0 ] || fail "settings lines exited with $status"
grep -q '^REFUSED 10 of 10$' "$work/stdout.txt" || { cat "$work/stdout.txt"; fail "a script set text that adds lines"; }
rm -rf "$work/seed" && cp -r "$work/docs" "$work/seed"
run "$fixtures/basic" "out:Reset\(\) returning" -nosound
rm -rf "$work/seed"
[ "$status" -eq 0 ] || fail "restart after settings lines exited with $status"
python3 - "$work/docs" <<'PY' || fail "settings after a script tried to add lines"
import configparser, os, sys
folder = sys.argv[1] + "/Vorn/Wildlorn/"
s = configparser.ConfigParser(interpolation=None, strict=True); s.optionxform = str
s.read(folder + "settings.ini")
assert s["MISC"]["after"] == "ordinary" and s["STEAM"]["DISABLECLOUD"] == "true"
assert "broadcasting" not in s, dict(s["broadcasting"])
a = configparser.ConfigParser(interpolation=None, strict=True); a.optionxform = str
a.read(sys.argv[1] + "/Vorn/Agreements/Wildlorn/agreements_settings.ini")
assert a.sections() == ["DATA_COLLECTION"], a.sections()
for name in ("settings.ini", "credentials.ini", "../Agreements/Wildlorn/agreements_settings.ini"):
    if os.path.exists(folder + name):
        assert b"planted" not in open(folder + name, "rb").read(), name
PY

# A trace stopped by a script from inside Update, by the frame profiler's
# toggle or at the end of a timed profile, balances on every thread; the
# stop message names the file by a path the user can open.
check_trace() {
  python3 - "$1" <<'PY' || fail "the trace of '$mode' does not balance"
import json, sys
events = json.load(open(sys.argv[1], encoding="utf-8"))["traceEvents"]
stacks = {}
for e in events:
    stack = stacks.setdefault(e["tid"], [])
    if e["ph"] == "B":
        stack.append(e["name"])
    else:
        assert stack and stack.pop() == e["name"], e
assert any(e["name"] == "Update" for e in events), "no frame recorded"
assert not any(stacks.values()), {t: s for t, s in stacks.items() if s}
PY
}
mkdir -p "$work/seed/Vorn/Wildlorn"
for mode in toggle timed; do
  printf '[STEAM]\nDISABLECLOUD = true\n[test]\nmode = %s\n' "$mode" > "$work/seed/Vorn/Wildlorn/settings.ini"
  run "$fixtures/profiling" exit -nosound
  [ "$status" -eq 0 ] || fail "profiling ($mode) exited with $status: $(tail -60 "$work/stdout.txt")"
  trace="$work/docs/Vorn/Wildlorn/profile.json"
  [ -f "$trace" ] || fail "no trace written ($mode)"
  check_trace "$trace"
done
grep -qxF "Profiler stopped - profile located at $trace" "$work/stdout.txt" \
  || { grep 'Profiler' "$work/stdout.txt"; fail "the stop message does not name the trace's path"; }
rm -rf "$work/seed"

# Hostile use of the script classes: forged objects, a raising "do not trash"
# table, an error after a nested call, finalisers that call entity methods
# while the state closes at a reset and at quit.
run "$fixtures/hostileobjects" exit -nosound
out="$work/stdout.txt"
[ "$status" -eq 0 ] || { cat "$out"; fail "hostile objects exited with $status"; }
grep -q '^CHECK FAIL' "$out" && { grep '^CHECK' "$out"; fail "hostile object checks failed"; }
[ "$(grep -c '^CHECKS DONE 0 failures$' "$out")" -eq 2 ] ||
  { cat "$out"; fail "hostile object checks did not finish twice"; }
[ "$(grep -c '^FINALISER true$' "$out")" -eq 2 ] ||
  { cat "$out"; fail "finalisers did not run at the reset and at quit"; }
grep -q 'Last called Lua: luaUpdate$' "$log" || fail "the failing call is not named after a nested call"
grep -q 'do not trash lookup raised' "$log" && fail "the do-not-trash lookup ran the table's metamethod"
grep -q 'Shutting down$' "$log" || fail "hostile objects: no clean shutdown"

# start <fixture folder> <stdout file> [args...]: the layout of run, with the
# engine left running in the background as $pid.
start() {
  local fixture="$1" stdout="$2"
  shift 2
  rm -rf "$work/run" "$work/docs"
  mkdir -p "$work/run/bin" "$work/docs"
  cp -r "$fixture" "$work/run/data"
  log="$work/docs/Vorn/Wildlorn/log.txt"
  (cd "$work/run/bin" && WILDLORN_DOCUMENTS_DIR="$work/docs" exec "$exe" "$@" > "$stdout" 2>&1) &
  pid=$!
}
# wait_log <pattern>: waits for a log line matching the pattern while the
# engine runs; fails when the engine ends first (or after 60 s).
wait_log() {
  for _ in $(seq 600); do
    grep -q "$1" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "the engine ended before logging '$1'"
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  fail "no log line '$1'"
}
# finish: waits for the engine to end (killing it after 30 s); sets status.
finish() {
  local n
  for n in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$n" -lt 300 ] || kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
}
setting() {
  python3 - "$work/docs/Vorn/Wildlorn/settings.ini" "$1" "$2" <<'PY'
import configparser, sys
s = configparser.ConfigParser(); s.optionxform = str
s.read(sys.argv[1])
print(s.get(sys.argv[2], sys.argv[3], fallback=""))
PY
}

# A quit signal stops a script that loops forever, even one that catches the
# error with pcall, and the engine shuts down as for a quit: settings saved,
# log closed. A pattern too long for the matcher is a script error.
for sig in TERM INT; do
  # Where signals wait for the next C library call, a looping script never gets one.
  [ -n "${WL_SIGNALS_WAIT_FOR_LIBC:-}" ] && break
  start "$fixtures/endlessloop" "$work/stdout.txt" -nosound
  wait_log 'ENTERING THE ENDLESS LOOP'
  kill -"$sig" "$pid"
  finish
  [ "$status" -eq 0 ] || fail "SIG$sig did not end an endless script loop cleanly (status $status)"
  grep -q 'interrupted' "$log" || fail "SIG$sig: the script was not interrupted"
  grep -q 'Shutting down$' "$log" || fail "SIG$sig: no clean shutdown after an endless loop"
  [ "$(setting endless started)" = yes ] || fail "SIG$sig: settings not saved after an endless loop"
  grep -q 'PATTERN false pattern too complex$' "$log" || fail "a too long pattern was not refused"
done

# A standard output whose reader has gone is a lost line, not the end of the
# engine: the run goes on printing, then quits cleanly.
mkfifo "$work/stdout.pipe"
head -c 200 < "$work/stdout.pipe" > "$work/head.txt" &
reader=$!
start "$fixtures/chatty" "$work/stdout.pipe" -nosound
wait "$reader"
ticks=$( (grep -o 'TICK [0-9]*$' "$log" || true) | tail -n 1 | cut -d' ' -f2)
wait_log "TICK $(( ${ticks:-0} + 10 ))\$"
kill -INT "$pid"
finish
[ "$status" -eq 0 ] || fail "a closed standard output ended the engine (status $status)"
grep -q 'Shutting down$' "$log" || fail "no clean shutdown after standard output closed"
[ "$(setting chatty started)" = yes ] || fail "settings not saved after standard output closed"
[ "$(wc -c < "$work/head.txt")" -eq 200 ] || fail "the reader did not get its 200 bytes"

echo "engine fixtures passed"
