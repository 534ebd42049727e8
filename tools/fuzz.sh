#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly from its seed
# corpus. Usage: tools/fuzz.sh [seconds per target, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
out="$root/build/fuzz"
mkdir -p "$out"
cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ not found, skipped" >&2
  exit 0
fi
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root/source")

# target name, then the engine sources it needs
build() {
  local name=$1; shift
  "$cxx" "${flags[@]}" "$root/fuzz/$name.cpp" "$@" -o "$out/$name"
}
build settings_fuzz "$root/source/systemlib/settings.cpp" "$root/source/systemlib/linux/atomicfile.cpp" \
  "$root/source/systemlib/linux/userfolders.cpp" "$root/source/systemlib/utf8.cpp"
# The zip reader takes the whole system layer with it (file layer, logger, profiler, pools).
mapfile -t system_sources < <(find "$root/source/systemlib" -name '*.cpp' | sort)
build zippackage_fuzz "${system_sources[@]}" $(pkg-config --cflags --libs libzip libdeflate zlib jansson) -lpthread
# The texture and effect-file readers need only the memory reader and the log.
build vtex_fuzz "$root/source/renderlib/basetexture.cpp" "$root/source/util/datastream.cpp" "${system_sources[@]}" \
  $(pkg-config --cflags --libs libzip libdeflate zlib jansson) -lpthread
build effectfile_fuzz "$root/source/renderlib/effectfile.cpp" "$root/source/util/datastream.cpp"

# Files the targets write go to a temporary folder (memory-backed when there is one).
scratch=$(mktemp -d -p "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$scratch"' EXIT
for target in "$out"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/documents"
  cp "$root/fuzz/corpus/$name"/* "$scratch/$name/corpus/" 2>/dev/null || true
  echo "== fuzzing $name for ${seconds}s"
  if ! (cd "$out" && WILDLORN_DOCUMENTS_DIR="$scratch/$name/documents" "$target" -max_total_time="$seconds" \
          -max_len=65536 -print_final_stats=1 "$scratch/$name/corpus" >"$scratch/$name/log" 2>&1); then
    cat "$scratch/$name/log"
    echo "fuzz: $name failed (reproducer in $out)" >&2
    exit 1
  fi
  tail -4 "$scratch/$name/log"
done
