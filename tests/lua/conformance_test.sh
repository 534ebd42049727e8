#!/usr/bin/env bash
# Differential test of the engine's interpreter against Debian's stock Lua 5.1:
# every script in the conformance folder must print the same and end with the
# same status under both. Usage: conformance_test.sh <wlua> <corpus folder>.
#
# Kept out of the corpus, because the engine changes them on purpose:
#   - the os library (only clock, date, difftime and time remain) and the io
#     library, dofile, loadfile and require (they go through the engine's file
#     layer; the io library's standard streams drop what is written to them),
#     so scripts print with `print` only;
#   - debug.traceback and the stand-alone interpreter's error report (the
#     engine writes its own traceback text; only standard output is compared);
#   - string.dump and loading precompiled chunks (the engine refuses them);
#   - collectgarbage, weak tables and __gc (the engine's collector runs only
#     in budgeted steps the engine takes, so when things are collected differs);
#   - the socket and mime globals the engine adds.
# Traversal order of pairs/next is not part of the language, so the corpus
# sorts what it prints from a traversal.
set -euo pipefail

wlua=${1:?usage: conformance_test.sh <wlua> <corpus folder>}
corpus=${2:?usage: conformance_test.sh <wlua> <corpus folder>}
stock=${WL_STOCK_LUA:-/usr/bin/lua5.1}

if [ ! -x "$stock" ]; then
  echo "conformance: the stock interpreter $stock is missing; install Debian's lua5.1 package (tools/setup.sh does)" >&2
  exit 1
fi
[ -x "$wlua" ] || { echo "conformance: $wlua is not an executable" >&2; exit 1; }
wlua=$(realpath "$wlua")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Scripts run from the corpus folder under their bare names, so that error
# positions ("strings.lua:12:") read the same under both interpreters.
cd "$corpus"
shopt -s nullglob
scripts=(*.lua)
[ ${#scripts[@]} -gt 0 ] || { echo "conformance: no scripts in $corpus" >&2; exit 1; }

failed=0
for s in "${scripts[@]}"; do
  set +e
  "$stock" "$s" >"$out/$s.stock" 2>"$out/$s.stock.err"; stock_rc=$?
  "$wlua" "$s" >"$out/$s.engine" 2>"$out/$s.engine.err"; engine_rc=$?
  set -e
  if [ ! -s "$out/$s.stock" ]; then
    echo "FAIL $s: prints nothing under the stock interpreter (exit $stock_rc)"; cat "$out/$s.stock.err"
    failed=1
  elif [ $stock_rc -ne $engine_rc ]; then
    echo "FAIL $s: exit status $stock_rc under the stock interpreter, $engine_rc under the engine's"
    cat "$out/$s.stock.err" "$out/$s.engine.err"
    failed=1
  elif ! diff -u --label "$s (stock)" --label "$s (engine)" "$out/$s.stock" "$out/$s.engine"; then
    echo "FAIL $s: output differs"
    failed=1
  else
    echo "ok   $s ($(wc -l <"$out/$s.stock") lines)"
  fi
done
exit $failed
