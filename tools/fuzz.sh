#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz flavour of tools/build.sh, with clang)
# and runs each briefly from its seed corpus. Usage: tools/fuzz.sh [seconds per target, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
# The targets build through CMake (the fuzz flavour, with clang).
targets=()
for src in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
"$root/tools/build.sh" fuzz "${targets[@]}"
out="$root/build/fuzz/fuzz"

# Files the targets write go to a temporary folder (memory-backed when there is one).
scratch=$(mktemp -d -p "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
for target in "$out"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/documents"
  cp "$root/fuzz/corpus/$name"/* "$scratch/$name/corpus/" 2>/dev/null || true
  # Seeds that are generated rather than kept (clips, archives) come from
  # fuzz/seeds/<name>.sh or fuzz/seeds/<name>.py.
  if [ -x "$root/fuzz/seeds/$name.sh" ]; then "$root/fuzz/seeds/$name.sh" "$scratch/$name/corpus"; fi
  if [ -f "$root/fuzz/seeds/$name.py" ]; then python3 "$root/fuzz/seeds/$name.py" "$scratch/$name/corpus"; fi
  echo "== fuzzing $name for ${seconds}s"
  if ! (cd "$out" && WILDLORN_DOCUMENTS_DIR="$scratch/$name/documents" "$target" -max_total_time="$seconds" \
          -max_len=65536 -print_final_stats=1 "$scratch/$name/corpus" >"$scratch/$name/log" 2>&1); then
    cat "$scratch/$name/log"
    echo "fuzz: $name failed (reproducer in $out)" >&2
    exit 1
  fi
  tail -4 "$scratch/$name/log"
done
