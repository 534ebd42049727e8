#!/usr/bin/env bash
# Configures and builds one flavour of the engine: release (default), asan or tsan.
# Usage: tools/build.sh [release|asan|tsan] [extra ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
case "$flavour" in
  release) flags=() ;;
  asan)    flags=(-DWL_SANITIZE=ON -DWL_BENCH=OFF) ;;
  tsan)    flags=(-DWL_TSAN=ON -DWL_BENCH=OFF) ;;
  *) echo "build: unknown flavour '$flavour' (release, asan, tsan)" >&2; exit 2 ;;
esac
dir="$root/build/$flavour"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
ninja -C "$dir" "$@"
