#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz flavour of tools/build.sh, with clang)
# and runs each briefly from its seed corpus, several at once (WL_JOBS, by
# default every core).
# Usage: tools/fuzz.sh [seconds per target, default 20]             build and run
#        tools/fuzz.sh --build-only [ninja options...]              build only
#        tools/fuzz.sh --run-only [seconds per target, default 20]  run the built targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz/fuzz"
names=()
for src in "$root"/fuzz/*_fuzz.cpp; do names+=("$(basename "$src" _fuzz.cpp)"); done

mode=both
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
if [ "$mode" = build ]; then
  "$root/tools/build.sh" fuzz "$@" "${names[@]/%/_fuzz}"
  exit 0
fi
if [ "$mode" = both ]; then
  "$root/tools/build.sh" fuzz "${names[@]/%/_fuzz}"
fi
seconds=${1:-20}
jobs=${WL_JOBS:-$(nproc)}

# Files the targets write go to a temporary folder (memory-backed when there is one).
scratch=$(mktemp -d -p "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT

# fuzz_one <name>: one target's run; its log is kept in the scratch folder and
# its status in <name>/status.
fuzz_one() {
  local name="$1" dir="$scratch/$1"
  mkdir -p "$dir/corpus" "$dir/documents"
  cp "$root/fuzz/corpus/$name"/* "$dir/corpus/" 2>/dev/null || true
  # Seeds that are generated rather than kept (clips, archives) come from
  # fuzz/seeds/<name>.sh or fuzz/seeds/<name>.py.
  if [ -x "$root/fuzz/seeds/$name.sh" ]; then "$root/fuzz/seeds/$name.sh" "$dir/corpus"; fi
  if [ -f "$root/fuzz/seeds/$name.py" ]; then python3 "$root/fuzz/seeds/$name.py" "$dir/corpus"; fi
  local status=0
  (cd "$out" && WILDLORN_DOCUMENTS_DIR="$dir/documents" "$out/${name}_fuzz" -max_total_time="$seconds" \
     -max_len=65536 -print_final_stats=1 "$dir/corpus" > "$dir/log" 2>&1) || status=$?
  echo "$status" > "$dir/status"
}

echo "fuzzing ${#names[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${names[@]}"; do
  status=$(cat "$scratch/$name/status" 2>/dev/null || echo 1)
  if [ "$status" != 0 ]; then
    cat "$scratch/$name/log"
    echo "fuzz: $name failed (reproducer in $out)" >&2
    failed=1
  else
    echo "== $name: $(grep -E '^stat::number_of_executed_units' "$scratch/$name/log" | awk '{print $2}') runs"
  fi
done
exit "$failed"
