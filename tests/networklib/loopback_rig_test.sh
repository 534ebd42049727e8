#!/usr/bin/env bash
# The loopback servers tried as a new user would: curl trusts the rig's CA
# and refuses the rogue CA and the wrong host name; every arrival is a JSON
# line jq reads.
set -euo pipefail
server="$1"
dir=$(mktemp -d)
python3 "$server" --dir "$dir" --lifetime 120 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 600); do [ -f "$dir/ports.json" ] && break; sleep 0.1; done
[ -f "$dir/ports.json" ] || { echo "FAIL: the servers did not start"; exit 1; }
port() { jq -r ".$1" "$dir/ports.json"; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(curl -sS --cacert "$dir/ca.crt" "https://localhost:$(port https)/status/200")" = "status 200" ] \
  || fail "the rig's CA does not verify its localhost certificate"
[ "$(curl -sS --cacert "$dir/ca.crt" "https://127.0.0.1:$(port https)/status/200")" = "status 200" ] \
  || fail "the certificate does not name 127.0.0.1"
rc=0; curl -sS --cacert "$dir/ca.crt" "https://localhost:$(port rogue)/status/200" 2>/dev/null || rc=$?
[ "$rc" -eq 60 ] || fail "the rogue CA's certificate was not refused (curl exit $rc)"
rc=0; curl -sS --cacert "$dir/ca.crt" "https://localhost:$(port wronghost)/status/200" 2>/dev/null || rc=$?
[ "$rc" -eq 60 ] || fail "a certificate for another host was not refused (curl exit $rc)"
[ "$(curl -sS --cacert "$dir/rogue_ca.crt" "https://localhost:$(port rogue)/status/200")" = "status 200" ] \
  || fail "the rogue server does not serve its own CA's users"
curl -sS -d '{"clientKey":"k","metricData":1}' "http://127.0.0.1:$(port http)/write" > /dev/null

jq -e -s 'map(select(.path == "/write")) | length == 1 and (.[0].body | fromjson | .metricData == 1)' \
  "$dir/arrivals.jsonl" > /dev/null || fail "the arrivals log does not hold the posted body"
jq -e -s 'map(.server) == ["https", "https", "rogue", "http"]' "$dir/arrivals.jsonl" > /dev/null \
  || { cat "$dir/arrivals.jsonl"; fail "a refused handshake reached a handler, or an arrival is missing"; }
ls "$dir"/*.key > /dev/null || fail "no key made"
echo "loopback rig verified with curl"
