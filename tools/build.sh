#!/usr/bin/env bash
# Configures and builds one flavour of the engine: release (default, with
# the benchmarks' sources compiled; the `benchmarks` target links them),
# debug (unoptimised, assertions and the scripts' stack guard compiled in),
# asan (AddressSanitizer and UndefinedBehaviorSanitizer with the debug
# assertions and stack guard), tsan, or fuzz (the libFuzzer targets, built
# with clang). The sanitizer flavours run several times slower, so each of
# their tests may take longer before it counts as hung.
# Usage: tools/build.sh [release|debug|asan|tsan|fuzz] [extra ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
case "$flavour" in
  release) flags=() ;;
  debug)   flags=(-DCMAKE_BUILD_TYPE=Debug -DWL_BENCH=OFF) ;;
  asan)    flags=(-DWL_SANITIZE=ON -DWL_ASSERTIONS=ON -DWL_BENCH=OFF -DWL_TEST_TIMEOUT=300) ;;
  tsan)    flags=(-DWL_TSAN=ON -DWL_BENCH=OFF -DWL_TEST_TIMEOUT=300) ;;
  fuzz)    flags=(-DWL_FUZZ=ON -DWL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build: unknown flavour '$flavour' (release, debug, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
dir="$root/build/$flavour"
# Configured once, and again when the flavour's settings have changed since.
stamp="$dir/flavour-settings.txt"
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${flags[*]}" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  echo "${flags[*]}" > "$stamp"
fi
ninja -C "$dir" "$@"
