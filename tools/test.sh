#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build,
# the debug build (assertions and the stack guard compiled in), the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the ThreadSanitizer
# build and a short run of the fuzz targets, after checking that every C++
# source follows the repository's .clang-format. Every test has a timeout
# (WL_TEST_TIMEOUT), so a hang fails its test. The benchmarks are not run
# here: tools/bench.sh runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"

# Tests write user files only into temporary folders.
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
export WILDLORN_DOCUMENTS_DIR="$docs"

echo "== format"
# Every tracked C++ source, as the repository's formatter lays it out.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror) ||
    { echo "format: run clang-format -i on the files above"; exit 1; }
fi

echo "== normal build"
"$root/tools/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j"$jobs"

echo "== debug build"
"$root/tools/build.sh" debug
ctest --test-dir "$root/build/debug" --output-on-failure -j"$jobs"

echo "== address and undefined-behaviour sanitizer build"
"$root/tools/build.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" \
  ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs"

echo "== thread sanitizer build"
"$root/tools/build.sh" tsan
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" ctest --test-dir "$root/build/tsan" --output-on-failure -j"$jobs"

echo "== fuzz targets, briefly"
"$root/tools/fuzz.sh" 20

echo "all tests passed"
