#!/usr/bin/env bash
# The engine binary against the loopback servers, with their CA as the
# bundle beside the executable: a script's query is answered between that
# frame's PostUpdate and the next WallUpdate, and the message-of-the-day
# picture is stored byte for byte under its id, then answered from the cache.
set -euo pipefail
exe="$1"
fixture="$2"
server="$3"
source "$(dirname "$0")/engine_wait.sh"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
python3 "$server" --dir "$work/rig" --lifetime 300 &
rig_pid=$!
trap 'kill "$rig_pid" 2>/dev/null || true; wait "$rig_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/stdout.txt" ] && cat "$work/stdout.txt"; exit 1; }
for _ in $(seq 600); do [ -f "$work/rig/ports.json" ] && break; sleep 0.1; done
[ -f "$work/rig/ports.json" ] || fail "the loopback servers did not start"
port=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["https"])' "$work/rig/ports.json")

# The picture the servers hand out: a texture made by the engine's own writer.
python3 "$(dirname "$0")/../../tools/vtex.py" solid "$work/rig/files/motd.tex" --format rgba --size 4x4 \
  --colour 40,120,200,255

mkdir -p "$work/run/bin" "$work/docs"
cp -r "$fixture" "$work/run/data"
sed -i "s|RIG_ADDRESS|https://localhost:$port|" "$work/run/data/scripts/main.lua"
cp "$work/rig/ca.crt" "$work/run/bin/ca-bundle.crt"
settings="$work/docs/Vorn/Wildlorn/settings.ini"

run() {
  pushd "$work/run/bin" > /dev/null
  WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$work/stdout.txt" "$exe" -nosound
  popd > /dev/null
  status=0
  wait_exit || status=99
  [ "$status" -eq 0 ] || fail "the engine exited with $status"
}

run
out="$work/stdout.txt"
grep -q '^ANSWER true 200$' "$out" || fail "no answer to the query"
# Only the script's own lines: log lines (a callback the fixture leaves
# undefined, say) may fall between them.
order=$(grep -E '^(POST|WALL|ANSWER) ' "$out")
[ "$(grep -B1 '^ANSWER' <<<"$order" | head -1 | cut -d' ' -f1)" = POST ] || fail "the answer did not follow PostUpdate"
[ "$(grep -A1 '^ANSWER' <<<"$order" | tail -1 | cut -d' ' -f1)" = WALL ] || fail "the answer did not come before WallUpdate"
grep -q '^MOTD true$' "$out" || fail "the picture's callback did not hear true"
cmp "$work/rig/files/motd.tex" "$work/run/data/images/motd.tex" || fail "the cached picture differs from the served one"
grep -q '^MOTD_IMG *= *news-1$' "$settings" || fail "MOTD_IMG not saved"

# The same id again: answered from the cache, nothing fetched.
run
grep -q '^MOTD true$' "$work/stdout.txt" || fail "the cached picture was not announced"
fetched=$(grep -c '"path": "/file/motd.tex"' "$work/rig/arrivals.jsonl")
[ "$fetched" -eq 1 ] || fail "the picture was fetched $fetched times"
# A bug report to a service that holds the upload: quitting aborts it, the
# thread is joined before the logger goes and the archive is removed.
rm -rf "$work/run/data"
cp -r "$fixture/../bugreport" "$work/run/data"
mkdir -p "$work/platform"
printf '[services]\nbug_report_url = https://localhost:%s/upload?gate=never\n' "$port" > "$work/platform/platform.ini"
printf 'profile' > "$work/docs/Vorn/Wildlorn/profile.json"
pushd "$work/run/bin" > /dev/null
WILDLORN_DOCUMENTS_DIR="$work/docs" WILDLORN_PLATFORM_DIR="$work/platform" start_engine "$work/stdout.txt" "$exe" -nosound
popd > /dev/null
wait_for "$work/stdout.txt" '^FILED true$' || fail "the report did not start"
for _ in $(seq 1800); do [ -f "$work/rig/uploads/0.json" ] && break; sleep 0.1; done
[ -f "$work/rig/uploads/0.json" ] || fail "the upload did not arrive"
status=0
stop_engine || status=99
[ "$status" -eq 0 ] || fail "the engine exited with $status while uploading"
log="$work/docs/Vorn/Wildlorn/log.txt"
grep -q "ERROR: UploadBugReport:" "$log" || fail "the upload was not aborted"
[ ! -e "$work/docs/Vorn/Wildlorn/bug_report.zip" ] || fail "the archive was left behind"
tail -n 1 "$log" | grep -q "Shutting down" || fail "Shutting down is not the last log line"
python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); assert [x["name"] for x in p] == ["file", "platform", "description"], p; assert p[2]["text"] == "It hangs", p' \
  "$work/rig/uploads/0.json" || fail "the form is not as posted"
echo "engine online checks passed"
