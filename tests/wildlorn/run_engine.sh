#!/usr/bin/env bash
# Runs the engine binary on the sample data, asks it to quit with SIGINT and
# checks that it ran the sample script, shut down cleanly and kept its log.
set -euo pipefail
exe="$1"
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
export WILDLORN_DOCUMENTS_DIR="$docs"
# The headless back-end, whatever desktop the tests run on.
unset DISPLAY
source "$(dirname "$0")/engine_wait.sh"
# Started from another folder: the engine finds its data beside its own folder.
cd "$docs"
log="$docs/Vorn/Wildlorn/log.txt"
# Quit once the sample game has saved its visit, burnt its second log, got
# its island back and had its walkers bump into something on it.
start_engine "$docs/stdout.txt" "$exe" -nosound
wait_for "$docs/stdout.txt" '^visit 1 saved: ' && wait_for "$log" 'a log burns up at tick 60' &&
  wait_for "$log" 'world generation: ' && wait_for "$log" ' bumps into ' || true
status=0
stop_engine || { echo "the engine did not quit on SIGINT"; exit 1; }
[ "$status" -eq 0 ] || { echo "engine exited with $status"; cat "$docs/stdout.txt"; exit 1; }
grep -q '^\[00:00:0[0-9]\]: Starting up$' "$log" || { echo "no start-up line"; cat "$log"; exit 1; }
# The script ran: loaded, started, ticked, and was asked to quit.
order=$(grep -o -E 'Starting up|LOADING LUA SUCCESS|Reset\(\) returning|Shutting down' "$log" | tr '\n' '|')
[ "$order" = "Starting up|LOADING LUA SUCCESS|Reset() returning|Shutting down|" ] || {
  echo "log lines out of order: $order"; cat "$log"; exit 1; }
grep -q 'Wildlorn sample game started' "$docs/stdout.txt" || { echo "Start not run"; cat "$docs/stdout.txt"; exit 1; }
grep -q '^tick 30 ' "$docs/stdout.txt" || { echo "no ticks"; cat "$docs/stdout.txt"; exit 1; }
grep -q '^Quit requested after ' "$docs/stdout.txt" || { echo "RequestShutdown not run"; exit 1; }
grep -q '^visit 1 saved: true$' "$docs/stdout.txt" || { echo "no visit saved"; cat "$docs/stdout.txt"; exit 1; }
grep -q 'camp 100000 holds the fire 100001 with 3 logs' "$log" || { echo "no camp"; cat "$log"; exit 1; }
grep -q 'a log burns up at tick 60' "$log" || { echo "no entity retired"; cat "$log"; exit 1; }
grep -q -E '(Ash|Birch|Cedar) bumps into ' "$log" || { echo "no bodies met"; cat "$log"; exit 1; }
grep -q 'video panel: playing video/camp.ogv' "$log" || { echo "no video panel"; cat "$log"; exit 1; }
grep -q 'ground layers: grass 0, dirt 1, pond 2, creep 3$' "$log" || { echo "no ground layers"; cat "$log"; exit 1; }
grep -q -E 'world generation: island [0-9]+x[0-9]+: [0-9]+ land' "$log" || { echo "no island"; cat "$log"; exit 1; }
# The camp's map is the island, the camp on its START area with the
# island's land round the plateau, and Ash on one of its landmasses in the
# navigation grid.
grep -q -E 'island map: 256 x 256 tiles, the camp on START \(on the island.s (land|sand)\), [1-9][0-9]* land tiles round the plateau, Ash on its landmass' "$log" ||
  { echo "the camp is not on the island"; cat "$log"; exit 1; }
grep -q 'camp map: 256 x 256, ' "$log" || { echo "the camp's map is not the island's size"; cat "$log"; exit 1; }
# The sample defines every callback it is sent, so its log stays quiet.
! grep -E 'Trying to call|Risky, but bailing' "$log" || { echo "the sample's log reports missing callbacks"; exit 1; }
# A second run keeps the first run's log as the backup, and makes the same
# island again from the seed the first one saved.
start_engine /dev/null "$exe" -nosound
wait_for "$docs/Vorn/Wildlorn/backup_log.txt" 'Shutting down$' && wait_for "$log" 'world generation: ' || true
stop_engine || true
grep -q 'Shutting down$' "$docs/Vorn/Wildlorn/backup_log.txt" || { echo "no backup log"; exit 1; }
first=$(grep -o 'world generation: .*' "$docs/Vorn/Wildlorn/backup_log.txt")
again=$(grep -o 'world generation: .*' "$log" || true)
[ "$again" = "$first" ] || { echo "the second run's island ($again) is not the first's ($first)"; exit 1; }
echo "engine ran the sample game and shut down cleanly"
