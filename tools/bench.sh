#!/usr/bin/env bash
# Builds the release flavour and runs every benchmark, printing its figures.
# The benchmarks are not part of the test run: they measure, they cannot fail.
# Usage: tools/bench.sh [extra Google Benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" release all benchmarks
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
export WILDLORN_DOCUMENTS_DIR="$docs"
for b in "$root"/build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
