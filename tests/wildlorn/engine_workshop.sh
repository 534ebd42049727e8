#!/usr/bin/env bash
# The engine binary over a local platform whose workshop holds three items
# (a tree zipped by Info-ZIP zip, an archive from Python's zipfile with a
# Windows-style name, and a hostile one): the script's update unpacks the
# first two into ../mods and refuses the third, the completion arrives on
# the main thread between a frame's PostUpdate and the next WallUpdate, and
# an update cut off by a reset reports to nobody while the next one runs.
# Names beginning with "." are in the archives and in the folders an update,
# a refusal and an unsubscription remove.
set -euo pipefail
exe="$1"
fixture="$2"
source "$(dirname "$0")/engine_wait.sh"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/stdout.txt" ] && tail -n 60 "$work/stdout.txt"; exit 1; }

items="$work/platform/workshop/items"
mkdir -p "$items" "$work/run/bin" "$work/docs" "$work/tree/scripts" "$work/run/mods/workshop-99" "$work/run/mods/own"
printf 'name = "tree"\n' > "$work/tree/modinfo.lua"
printf 'return {}\n' > "$work/tree/scripts/thing.lua"
mkdir -p "$work/tree/sub" "$work/run/mods/workshop-101/sub" "$work/run/mods/workshop-99/.git"
printf '*.bak\n' > "$work/tree/sub/.gitignore"
head -c 70000 /dev/urandom > "$work/tree/scripts/blob.bin"
(cd "$work/tree" && zip -q -r -X "$items/101.zip" .)
python3 - "$items" <<'PY'
import sys, zipfile
items = sys.argv[1]
with zipfile.ZipFile(items + "/102.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("sub\\dir\\f.lua", b"print('f')\n")
    z.writestr("top.txt", b"top\n" * 1000)
with zipfile.ZipFile(items + "/103.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("fine.lua", b"return 1\n")
    z.writestr("sub/.gitignore", b"*.bak\n")
    z.writestr("a/../../../escape.lua", b"os.exit()\n")
PY
for id in 101 102 103; do
  printf '{"title": "Item %s", "file_name": "item%s.zip", "tags": "version: 1"}\n' "$id" "$id" > "$items/$id.json"
done
printf '{"subscriptions": [101, 102, 103], "page_size": 2}\n' > "$work/platform/workshop/subscriptions.json"
printf 'stale' > "$work/run/mods/workshop-99/old.lua"
printf 'stale' > "$work/run/mods/workshop-99/.git/HEAD"
# The previous version of item 101, which the update replaces.
printf 'old' > "$work/run/mods/workshop-101/gone.lua"
printf 'old' > "$work/run/mods/workshop-101/sub/.gitignore"
printf 'mine' > "$work/run/mods/own/keep.lua"
cp -r "$fixture" "$work/run/data"
before=$(cd "$work" && find . -path ./run/mods -prune -o -path ./docs -prune -o -path ./platform -prune -o -path ./stdout.txt -o -path ./script.txt -o -print | LC_ALL=C sort)

pushd "$work/run/bin" > /dev/null
WILDLORN_DOCUMENTS_DIR="$work/docs" WILDLORN_PLATFORM_DIR="$work/platform" start_engine "$work/stdout.txt" "$exe" -nosound
popd > /dev/null
status=0
wait_exit || status=99
out="$work/stdout.txt"
log="$work/docs/Vorn/Wildlorn/log.txt"
[ "$status" -eq 0 ] || fail "the engine exited with $status"
# The script's own lines, without the log lines the console shows.
grep -v '^\[' "$out" > "$work/script.txt"

grep -q '^STARTED true$' "$out" || fail "the update did not start"
grep -q '^AGAIN false$' "$out" || fail "a second update beside the first was not refused"
grep -q 'SimLuaProxy::UpdateWorkshopMods called again before completing.' "$log" || fail "no 'called again' line"
grep -q '^DONE first true Mods were updated.$' "$out" || fail "the first update did not complete"
frame_order=$(grep -E '^(POST|WALL|DONE first)' "$work/script.txt" | grep -A1 -B1 '^DONE first' | cut -d' ' -f1 | tr '\n' ' ')
[ "$frame_order" = "POST DONE WALL " ] || fail "the completion came at '$frame_order', not between PostUpdate and WallUpdate"
grep -q '^MOD 101 workshop-101 Item 101 true Update complete.$' "$out" || fail "item 101 not reported"
grep -q '^MOD 102 workshop-102 Item 102 true Update complete.$' "$out" || fail "item 102 not reported"
grep -q '^MOD 103 workshop-103 Item 103 false Update failed.$' "$out" || fail "item 103 not refused"
# Progress never falls within a phase.
awk '/^STATUS first/ { if ($3 == state && $4 + 0 < last + 0) bad = 1; state = $3; last = $4 }
     END { exit bad }' "$out" || fail "progress fell within a phase"
grep -q '^STATUS first details' "$out" && grep -q '^STATUS first download' "$out" || fail "the phases were not seen"

# The trees equal their archives; nothing of the hostile item or the
# unsubscribed one is left, and nothing was written outside ../mods.
digest_tree() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | while read -r f; do
  printf '%s %s\n' "$f" "$(sha256sum < "$f" | cut -d' ' -f1)"; done); }
digest_zip() { python3 -c '
import hashlib, sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.filename.endswith("/"):
        print(i.filename.replace("\\", "/"), hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest())
' "$1" | LC_ALL=C sort; }
for id in 101 102; do
  [ "$(digest_tree "$work/run/mods/workshop-$id")" = "$(digest_zip "$items/$id.zip")" ] || fail "workshop-$id differs from its archive"
done
[ -f "$work/run/mods/workshop-101/sub/.gitignore" ] || fail "sub/.gitignore of item 101 not unpacked"
[ -f "$work/run/mods/workshop-102/sub/dir/f.lua" ] || fail "sub\\dir\\f.lua not unpacked as sub/dir/f.lua"
[ ! -e "$work/run/mods/workshop-103" ] || fail "the hostile item's folder was left"
[ ! -e "$work/run/mods/workshop-99" ] || fail "the unsubscribed folder was left"
[ "$(cat "$work/run/mods/own/keep.lua")" = mine ] || fail "a folder that is no workshop folder was touched"
after=$(cd "$work" && find . -path ./run/mods -prune -o -path ./docs -prune -o -path ./platform -prune -o -path ./stdout.txt -o -path ./script.txt -o -print | LC_ALL=C sort)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") || true; fail "something was written outside ../mods"; }
[ -z "$(find "$work/run/mods" -type f -perm /111)" ] || fail "an unpacked file is executable"
grep -q 'Mod contains invalid filename \[a/../../../escape.lua\]' "$log" || fail "the hostile name was not logged"

# The reset cut the second update off: it reported to nobody, and the next
# update ran alone to its end.
grep -q '^SECOND true$' "$out" || fail "the second update did not start"
grep -q '^RESETTING$' "$out" || fail "no reset mid-update"
grep -q 'LOST CALLBACK RAN' "$out" && fail "the update cut off by the reset reported to a script"
grep -q '^AFTER RESET true$' "$out" || fail "the update after the reset was refused"
grep -q '^DONE after true Mods were updated.$' "$out" || fail "the update after the reset did not complete"
grep -q 'SteamModWorkshop::ClearCallback: the running update (details) is cancelled' "$log" ||
  fail "the reset did not cancel the running update"
grep -q 'Shutting down$' "$log" || fail "no clean shutdown"
echo "engine workshop checks passed"
