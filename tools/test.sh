#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build
# (with a compile check of the benchmarks), the AddressSanitizer +
# UndefinedBehaviorSanitizer build with the debug assertions and the scripts'
# stack guard compiled in, the ThreadSanitizer build and a short run of the
# fuzz targets, after checking that every C++ source follows the
# repository's .clang-format. Every test has a timeout (WL_TEST_TIMEOUT), so
# a hang fails its test. The benchmarks are not run here: tools/bench.sh
# runs them. Each stage's time is printed at the end.
# WL_JOBS sets how many compilers and tests run at once (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${WL_JOBS:-$(nproc)}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/documents"

stage_names=()
stage_seconds=()
stage_cpu=()
run_start=$SECONDS
# child_cpu <variable>: the processor seconds (user and system) of every
# finished child so far. `times` runs in this shell, not a subshell, which
# would count only its own children.
child_cpu() {
  times > "$scratch/times"
  printf -v "$1" '%s' "$(tail -n 1 "$scratch/times" |
    awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); n += t[1] * 60 + t[2] } printf "%d", n }')"
}
print_times() {
  local i cpu=0
  echo "== stage times (seconds; processor seconds of all its processes beside)"
  printf '  %-52s %6s %8s\n' "stage" "wall" "cpu"
  for i in "${!stage_names[@]}"; do
    printf '  %-52s %6d %8d\n' "${stage_names[$i]}" "${stage_seconds[$i]}" "${stage_cpu[$i]}"
    cpu=$((cpu + stage_cpu[i]))
  done
  printf '  %-52s %6d %8d\n' "total" $((SECONDS - run_start)) "$cpu"
}
# stage <name> <command...>: runs the command as one timed stage.
stage() {
  local name="$1" start=$SECONDS cpu_start cpu_end
  shift
  child_cpu cpu_start
  echo "== $name"
  "$@" || { echo "test: the stage '$name' failed"; print_times; return 1; }
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  child_cpu cpu_end
  stage_cpu+=($((cpu_end - cpu_start)))
}

# The suites run in a fixed, minimal environment, so no test leans on the
# caller's variables (PYTHON*, locale, SDL_*, DISPLAY...) without saying so:
# only the search path, an empty home, the C locale with UTF-8, the temporary
# documents folder and what a stage adds (the sanitizers' options).
clean_env=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch/home"
           LANG=C.UTF-8 WILDLORN_DOCUMENTS_DIR="$scratch/documents")
suite() {
  local flavour="$1"
  shift
  "${clean_env[@]}" "$@" ctest --test-dir "$root/build/$flavour" --output-on-failure -j"$jobs"
}

format() {
  # Every tracked C++ source, as the repository's formatter lays it out.
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror) ||
      { echo "format: run clang-format -i on the files above"; return 1; }
  fi
}

stage "set-up" "$root/tools/setup.sh"
stage "format" format
stage "normal build" "$root/tools/build.sh" release -j"$jobs"
stage "normal tests" suite release
stage "address, undefined-behaviour and assertions build" "$root/tools/build.sh" asan -j"$jobs"
stage "address, undefined-behaviour and assertions tests" suite asan \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tools/lsan.supp"
stage "thread sanitizer build" "$root/tools/build.sh" tsan -j"$jobs"
stage "thread sanitizer tests" suite tsan TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp"
stage "fuzz build" "$root/tools/fuzz.sh" --build-only -j"$jobs"
stage "fuzz targets, briefly" "${clean_env[@]}" WL_JOBS="$jobs" "$root/tools/fuzz.sh" --run-only 20

print_times
echo "all tests passed"
