#!/usr/bin/env bash
# The engine headless over a local platform folder: the platform's start-up
# result as the exit code, the user and hardware lines of the log, the
# statistics a script set in stats.json, installed content, the quit request
# of the configuration, and a metrics key that never reaches a log.
set -euo pipefail
exe="$1"
fixture="$2"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
trap 'rm -rf "$work"' EXIT
log="$work/docs/Vorn/Wildlorn/log.txt"
out="$work/stdout.txt"
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; [ -f "$out" ] && cat "$out"; exit 1; }
key=Kq7Zp2Lm9Xw4Vb8Nc1Rt6Yh3Gf5Jd0Sa

# run [args...]: the engine on the fixture with the platform folder as the
# caller left it in $work/platform; the script quits by itself (the timeout
# only catches a hung engine). Sets status.
run() {
  rm -rf "$work/run" "$work/docs"
  mkdir -p "$work/run/bin" "$work/docs"
  cp -r "$fixture" "$work/run/data"
  status=0
  (cd "$work/run/bin" && WILDLORN_DOCUMENTS_DIR="$work/docs" WILDLORN_PLATFORM_DIR="$work/platform" \
     timeout -k 10 120 "$exe" -nosound "$@" > "$out" 2>&1) || status=$?
}
platform_ini() { mkdir -p "$work/platform"; printf "$1" > "$work/platform/platform.ini"; }

# A platform that refuses to start: its result is the exit code, before any log.
platform_ini '[platform]\ninitialize_result = 7\n'
run
[ "$status" -eq 7 ] || fail "a platform result of 7 exited with $status"
[ ! -e "$log" ] || fail "log.txt was opened although the platform did not start"

# A normal run: the user of user.ini (its account number's top bit set), a
# statistic, installed content and configured services.
rm -rf "$work/platform"
platform_ini "[services]\ncrash_host = 127.0.0.1:1\ninternal_analytics_host = 127.0.0.1:1\nmetrics_host = 127.0.0.1:1\nmetrics_client_key = $key\n"
printf '[user]\nid = 76561200107749377\nname = Tester\n' > "$work/platform/user.ini"
mkdir -p "$work/platform/content/3/scripts"
echo 'return 3' > "$work/platform/content/3/scripts/dlc.lua"
run
[ "$status" -eq 0 ] || fail "normal run exited with $status"
grep -q '^QUIT BY SCRIPT$' "$out" || fail "the script did not run to its quit"
grep -q '^USER -2147483647@steam -2147483647 -2147483647@steam$' "$out" || fail "user id rows"
grep -q '^DLC3 true DLC4 false$' "$out" || fail "installed content"
[ "$(grep -c 'SteamID: 76561200107749377$' "$log")" -eq 1 ] || fail "no single user-id line"
[ "$(grep -c 'HardwareStats:$' "$log")" -eq 1 ] || fail "no single HardwareStats line"
order=$(grep -o -E 'SteamID:|MetricsClient:|HardwareStats:|cGame::InitializeOnMainThread|Shutting down' "$log" | tr '\n' ' ')
[ "$order" = "SteamID: MetricsClient: HardwareStats: cGame::InitializeOnMainThread Shutting down " ] \
  || fail "log order: $order"
grep -q 'error reports to https://127.0.0.1:1/submitCrash' "$log" || fail "crash address not HTTPS on this branch"
! grep -q "$key" "$log" "$out" || fail "the metrics key reached a log"
jq -e '.kills == 3 and .days == 12.5 and (keys == ["days", "kills"])' "$work/platform/stats.json" > /dev/null \
  || { cat "$work/platform/stats.json"; fail "statistics not stored"; }

# A user file that is no user: a line in log.txt, and a fresh user.
printf '[user]\nid = not-a-number\n' > "$work/platform/user.ini"
run
[ "$status" -eq 0 ] || fail "bad user file exited with $status"
grep -q "the user id 'not-a-number' of .*user.ini is not a number" "$log" || fail "bad user file not logged"
grep -E -q '^id = [1-9][0-9]*$' "$work/platform/user.ini" || fail "no fresh user written"

# A configuration that is no ini file: its line, with the line number (that
# of the NUL byte for one), in log.txt too, though it was read before the
# log opened; the run goes on with an empty configuration.
for text in '[platform]\nquit_requested\n' '[platform]\nquit_requested = true\0\n'; do
  platform_ini "$text"
  run
  [ "$status" -eq 0 ] || fail "a malformed platform.ini exited with $status"
  [ "$(grep -c 'platform.ini is not an ini file (line 2); it is taken as empty$' "$log")" -eq 1 ] ||
    fail "the malformed platform.ini was not logged once in log.txt with its line"
  grep -q '^QUIT BY SCRIPT$' "$out" || fail "the script did not run to its quit"
done

# The configuration asks to quit: the loop ends at the first update (a slow
# first frame may run several ticks, but never a second frame).
platform_ini '[platform]\nquit_requested = true\n'
run
[ "$status" -eq 0 ] || fail "quit request exited with $status"
! grep -q '^frame 2$' "$out" || fail "the game ran on after the platform asked to quit"
grep -q 'Shutting down$' "$log" || fail "no clean shutdown after the quit request"
echo "platform checks passed"
