#!/usr/bin/env bash
# The sample game's broadcasting, tried as a player would: the engine in its
# window on a private Xvfb, F9 logs in to the machine's own account and
# walks to "Ready To Stream", F9 again turns it off; after a restart F9
# reaches "Ready To Stream" again on the stored token, with no log-in. The
# token stands in no file a script or a report reads, nor in the log.
# Usage: engine_broadcast.sh <engine>
set -euo pipefail
exe="$1"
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

start_xvfb "$docs"
cd "$(dirname "$exe")"
log="$docs/Vorn/Wildlorn/log.txt"

# run: one engine run, F9 on and off.
run() {

  start_engine "$docs/stdout.txt" "$exe" -nosound
  wait_for "$log" 'Reset\(\) returning' || fail "the game did not start: $(cat "$docs/stdout.txt")"
  local id
  id=$(timeout 60 xdotool search --sync --name '^Wildlorn$' | head -1)
  [ -n "$id" ] || fail "no game window"
  timeout 30 xdotool windowfocus --sync "$id"
  xdotool key F9
  wait_for "$log" 'broadcasting state, broadcast: Ready To Stream' ||
    fail "F9 did not reach Ready To Stream: $(grep -i broadcast "$log")"
  xdotool key F9
  wait_for "$log" 'broadcasting off' || fail "the second F9 did not turn broadcasting off"
  stop_engine || fail "the engine did not end"
}

run
token=$(sed -n 's/^ *auth_token *= *//p' "$docs/Vorn/Wildlorn/credentials.ini")
[ -n "$token" ] || fail "no token was kept"
[ "$(stat -c %a "$docs/Vorn/Wildlorn/credentials.ini")" = 600 ] || fail "credentials.ini is not 0600"
for file in "$docs/Vorn/Wildlorn/settings.ini" "$log" "$docs/stdout.txt"; do
  ! grep -qF -- "$token" "$file" || fail "the token stands in $file"
done
! grep -rqF -- "$token" "$docs/LocalPlatform" || fail "the token stands in the platform's folder"

# A restart: the stored token, no password, no new log-in.
run
! grep -q "broadcast: Authenticating" "$log" || fail "the restart logged in again: $(grep broadcast "$log")"
echo "F9 reached Ready To Stream, and again after a restart on the stored token"
