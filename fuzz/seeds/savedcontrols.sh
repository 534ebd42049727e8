#!/usr/bin/env bash
# Seeds of the saved-controls target: the stored mappings of the mapping
# target's corpus behind the saved text's outer version (u32 5).
set -euo pipefail
out="$1"
here=$(cd "$(dirname "$0")/.." && pwd)
for seed in "$here"/corpus/inputmapping/*; do
  { printf '\x05\x00\x00\x00'; cat "$seed"; } > "$out/$(basename "$seed")"
done
