#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs it on the sample data
# folder until interrupted (Ctrl-C), or for the given number of seconds.
# Usage: tools/run.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" release wildlorn
cd "$root/build/release/bin"
if [ $# -ge 1 ]; then
  exec timeout --preserve-status -s INT "$1" ./wildlorn
fi
exec ./wildlorn
