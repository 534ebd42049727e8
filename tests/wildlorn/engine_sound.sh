#!/usr/bin/env bash
# Runs the engine headless on a fixture whose script calls every sound method
# of the Sim with good and bad arguments, with each kind of sound system: the
# recording back-end (its call log written to a file), SDL output on SDL's
# disk driver, an SDL output that cannot start, and "-nosound". Each run must
# end by itself with exit code 0.
set -euo pipefail
exe="$1"
fixture="$2"
tonegen="$3"
source "$(dirname "$0")/engine_wait.sh"
work=$(mktemp -d)
# The engine runs on the fixture laid out as <work>/run/{bin,data}.
export WILDLORN_DATA_DIR="$work/run/data"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; cat "$work/stdout.txt"; exit 1; }

mkdir -p "$work/run/bin"
cp -r "$fixture" "$work/run/data"
"$tonegen" "$work/run/data/sound/tone.ogg" 440 0.5 48000 1 0.5

# run <name> [args...]: runs the engine until it quits itself; sets status.
run() {
  local name="$1"
  shift
  rm -rf "$work/docs"
  mkdir -p "$work/docs"
  log="$work/docs/Vorn/Wildlorn/log.txt"
  status=0
  pushd "$work/run/bin" > /dev/null
  WILDLORN_DOCUMENTS_DIR="$work/docs" start_engine "$work/stdout.txt" "$exe" "$@"
  popd > /dev/null
  wait_exit || status=99
  [ "$status" -eq 0 ] || fail "$name: exit code $status"
  grep -q '^SOUND CHECK FAIL' "$work/stdout.txt" && fail "$name: script checks failed"
  grep -q '^SOUND CHECKS DONE 0 failures$' "$work/stdout.txt" || fail "$name: the checks did not finish"
  grep -q 'Shutting down$' "$log" || fail "$name: no clean shutdown"
}

# The recording back-end: every sound row reached the sound system, and no
# value that is not finite went past it.
calls="$work/calls.txt"
WILDLORN_SOUND=recording WILDLORN_SOUND_LOG="$calls" run recording
grep -q '^Sound back-end: recording' <(sed 's/^\[[^]]*\]: //' "$log") || fail "recording: not chosen"
grep -q '^VOLUME 0.5$' "$work/stdout.txt" || fail "recording: volume not read back"
grep -q '^MISSING VOLUME 0$' "$work/stdout.txt" || fail "recording: a missing category did not read 0"
for line in 'AudioBytes sound/tone.ogg' 'SetCategoryVolume set_music 0.5' 'CreateFilter lowpass' \
            'CreateFilter highpass' 'AttachFilter .* set_music' 'SetFilterCutoff .* 800' 'DetachFilter' \
            'ReleaseFilter' 'SetReverb room=-1000 decay=2.9' 'SetReverb room=-10000 decay=1' \
            'SetListener 1 2 3 0 0 1 0 1 0'; do
  grep -q -E "^$line" "$calls" || fail "recording: no '$line' in the call log"
done
grep -q -i -E 'nan|inf' "$calls" && { cat "$calls"; fail "recording: a value that is not finite was passed on"; }
[ "$(grep -c '^SetListener' "$calls")" -eq 1 ] || fail "recording: a bad listener was passed on"
[ "$(grep -c '^SetCategoryVolume' "$calls")" -eq 1 ] || fail "recording: a bad volume was passed on"

# SDL output where a device opens: the disk driver's.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mix.raw" run sdl
grep -q 'Sound back-end: sdl$' "$log" || fail "sdl: not chosen"
grep -q '^VOLUME 0.5$' "$work/stdout.txt" || fail "sdl: volume not read back"
[ -s "$work/mix.raw" ] || fail "sdl: nothing mixed"

# An SDL output that cannot start: the game runs silent.
WILDLORN_SOUND=sdl SDL_AUDIODRIVER=no-such-driver run failed
grep -q 'SoundSystem::Initialize failed$' "$log" || fail "failed: no start-up failure line"
grep -q '^VOLUME 0$' "$work/stdout.txt" || fail "failed: a volume was read without an event system"

# SDL's ALSA driver where no device opens (an empty ALSA configuration names
# none): the failure is said once, by the engine, not line by line by ALSA.
: > "$work/empty.conf"
WILDLORN_SOUND=sdl SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$work/empty.conf" run alsa
grep -q 'SDL audio device did not open (alsa)' "$log" || fail "alsa: no line for the device that did not open"
grep -q 'ALSA lib' "$work/stdout.txt" && fail "alsa: the ALSA library's own lines reached the output"

# No sound system at all.
run nosound -nosound
grep -q 'SOUND VERSION' "$log" && fail "nosound: an event system was started"
grep -q '^VOLUME 0$' "$work/stdout.txt" || fail "nosound: a volume was read"
# The mix itself, on the disk driver, from the soundmix fixture beside this
# one: a category turned down to 0 while silent is silent from its next
# sound on (the control run, left at full level, is heard), and a looping
# clip of two frames at 192 kHz mixes within its samples (the sanitizer
# builds catch a read past them).
mix_fixture="$(dirname "$fixture")/soundmix"
rm -rf "$work/run/data"
cp -r "$mix_fixture" "$work/run/data"
"$tonegen" "$work/run/data/sound/tone.ogg" 440 0.5 48000 1 0.5
"$tonegen" "$work/run/data/sound/tiny.ogg" 1000 "$(python3 -c 'print(2 / 192000)')" 192000 1 0.5
peak() { python3 -c '
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
print(max((abs(s) for s in samples), default=-1))' "$1"; }
for mode in silent control tiny; do
  sed -i "s/^local mode = .*/local mode = \"$mode\"/" "$work/run/data/scripts/main.lua"
  rm -f "$work/mix.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mix.raw" WILDLORN_SOUND=sdl run "mix $mode"
  grep -q '^PLAYING$' "$work/stdout.txt" || fail "mix $mode: the sound was not played"
  [ -s "$work/mix.raw" ] || fail "mix $mode: nothing mixed"
  level=$(peak "$work/mix.raw")
  case "$mode" in
    silent) [ "$level" -eq 0 ] || fail "mix silent: a category at volume 0 reached $level" ;;
    control) [ "$level" -gt 12000 ] || fail "mix control: the tone peaked at $level only" ;;
  esac
done
echo "engine sound runs passed"
