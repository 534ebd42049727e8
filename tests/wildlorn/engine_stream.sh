#!/usr/bin/env bash
# The sample game's broadcast, tried as a player would, on a private Xvfb:
# F9 reaches "Ready To Stream", F10 streams into the user folder, the window
# unmapped shows "Paused" and mapped again "Streaming", F10 again stops and
# leaves a file that ffprobe reads as H.264 at the logged stream size with
# AAC sound; its last frame shows what the window showed. Then a loopback
# ingest: ffmpeg listening on 127.0.0.1 records what the engine sends, the
# game's mix with the microphone (a file SDL's disk driver captures) added.
# Usage: engine_stream.sh <engine> <tools folder>
set -euo pipefail
exe="$1"
tools="$2"
docs=$(mktemp -d)
xvfb_pid=
listen_pid=
cleanup() {
  [ -n "$listen_pid" ] && kill "$listen_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$docs"
}
trap cleanup EXIT
export WILDLORN_DOCUMENTS_DIR="$docs"
source "$(dirname "$0")/engine_wait.sh"
fail() { echo "$*"; exit 1; }

start_xvfb "$docs"
cd "$(dirname "$exe")"
log="$docs/Vorn/Wildlorn/log.txt"
count() { grep -c -E "$1" "$log" 2>/dev/null || true; }
# wait_more <regex> <count before>: a new line matching since the count.
wait_more() {
  local i
  for ((i = 0; i < wait_cap_tenths; i++)); do
    [ "$(count "$1")" -gt "$2" ] && return 0
    kill -0 "$engine_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# stream [pause|sound]: one run, F9 then F10 on and off; pause unmaps and
# maps the window while streaming; sound plays through SDL's disk driver.
stream() {
  if [ "${1:-}" = sound ]; then
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$docs/mix.raw" SDL_DISKAUDIOFILEIN="$docs/microphone.raw" \
      WILDLORN_SOUND=sdl start_engine "$docs/stdout.txt" "$exe"
  else
    start_engine "$docs/stdout.txt" "$exe" -nosound
  fi
  wait_for "$log" 'Reset\(\) returning' || fail "the game did not start: $(cat "$docs/stdout.txt")"
  id=$(timeout 60 xdotool search --sync --name '^Wildlorn$' | head -1)
  [ -n "$id" ] || fail "no game window"
  timeout 30 xdotool windowfocus --sync "$id"
  xdotool key F9
  wait_for "$log" 'broadcasting state, broadcast: Ready To Stream' || fail "F9 did not reach Ready To Stream"
  local n
  n=$(count 'broadcast: Streaming$')
  xdotool key F10
  wait_more 'broadcast: Streaming$' "$n" || fail "F10 did not stream: $(grep -i -E 'broadcast|Stream' "$log")"
  wait_for "$log" 'StreamEncoder: .*H.264' || fail "the encoder did not open: $(grep -i stream "$log")"
  if [ "${1:-}" = pause ]; then
    n=$(count 'broadcast: Paused$')
    xdotool windowunmap --sync "$id"
    wait_more 'broadcast: Paused$' "$n" || fail "an unmapped window did not pause"
    n=$(count 'broadcast: Streaming$')
    xdotool windowmap --sync "$id"
    wait_more 'broadcast: Streaming$' "$n" || fail "a mapped window did not stream again"
    timeout 30 xdotool windowfocus --sync "$id"
  fi
  # A second of sound and of video: the encoder says each once.
  wait_for "$log" 'the sound track is' || fail "no sound track"
  wait_for "$log" 'StreamEncoder: [0-9]+ frames of video encoded' || fail "no second of video"
  xwd -silent -id "$id" > "$docs/window.xwd"
  n=$(count 'Stopped Streaming')
  xdotool key F10
  wait_more 'Stopped Streaming' "$n" || fail "the second F10 did not stop"
  xdotool key F9
  wait_for "$log" 'broadcasting off' || fail "the second F9 did not turn broadcasting off"
  stop_engine || fail "the engine did not end"
}

stream pause
file=$(ls "$docs"/Vorn/Wildlorn/broadcasts/broadcast_*.mkv | head -1)
[ -s "$file" ] || fail "no broadcast file"
size=$(sed -n 's/.*Streaming Resolution: \([0-9]*x[0-9]*\).*/\1/p' "$log" | tail -1)
video=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$file")
[ "$video" = "h264,${size/x/,}" ] || fail "video stream $video, logged $size"
audio=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$file")
[ "$audio" = aac ] || fail "sound stream $audio"
grep -q 'the sound track is silence' "$log" || fail "the log does not say the track is silence"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
[ "$frames" -ge 10 ] || fail "only $frames frames"
# No two frames closer than the target period (10 fps; stamps in milliseconds).
ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$file" | sort -g |
  awk 'NR > 1 && $1 - last < 0.0985 { print "frames " last " and " $1 " too close"; bad = 1 } { last = $1 }
       END { exit bad }' || fail "frames closer than the target period"
# The frames show what the window showed: one of the decoded frames, in
# blocks of a 16 x 9 grid, matches the window's own image (xwd) within a
# small tolerance (H.264, the scaling and the walkers moving between them).
ffmpeg -v error -i "$file" -map 0:v -vsync passthrough -vf scale=16:9:flags=area -f rawvideo -pix_fmt rgb24 \
  "$docs/frames.rgb"
python3 - "$tools" "$docs/window.xwd" "$docs/frames.rgb" <<'PY' || fail "no frame shows the window's image"
import sys
sys.path.insert(0, sys.argv[1])
from xwdpixel import read_dump, channel
pixels, w, h, stride, size, order, masks = read_dump(open(sys.argv[2], 'rb').read())
grid = []
for gy in range(9):
    for gx in range(16):
        total = [0, 0, 0]; n = 0
        for y in range(gy * h // 9, (gy + 1) * h // 9, 4):
            for x in range(gx * w // 16, (gx + 1) * w // 16, 4):
                raw = pixels[y * stride + x * size:y * stride + x * size + size]
                v = int.from_bytes(raw, 'little' if order == 0 else 'big')
                for c in range(3):
                    total[c] += channel(v, masks[c])
                n += 1
        grid += [t / n for t in total]
data = open(sys.argv[3], 'rb').read()
frame = 16 * 9 * 3
best = min(sum(abs(a - b) for a, b in zip(grid, data[i:i + frame])) / frame for i in range(0, len(data), frame))
print('mean difference of the nearest frame: %.1f' % best)
sys.exit(0 if best < 12 else 1)
PY
echo "F10 left $file: H.264 $size, AAC, $frames frames; unmapping paused it"

# The loopback ingest: ffmpeg listens, the engine sends to it.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$docs/LocalPlatform"
cat > "$docs/LocalPlatform/broadcast.ini" <<INI
[ingest]
name = loopback
address = rtmp://127.0.0.1:$port/live/secretkey123
default = true
INI
ffmpeg -v error -listen 1 -i "rtmp://127.0.0.1:$port/live/secretkey123" -c copy "$docs/received.flv" \
  > "$docs/listen.txt" 2>&1 &
listen_pid=$!
for ((i = 0; i < 100; i++)); do
  ss -ltn 2>/dev/null | grep -q "127.0.0.1:$port" && break
  sleep 0.1
done
# The microphone on, as the player's settings say; what it hears: a tone.
python3 - "$docs/Vorn/Wildlorn/settings.ini" "$docs/microphone.raw" <<'PY'
import configparser, math, struct, sys
s = configparser.ConfigParser(interpolation=None)
s.optionxform = str
s.read(sys.argv[1])
if not s.has_section("broadcasting"):
    s.add_section("broadcasting")
s["broadcasting"]["microphone_enabled"] = "true"
with open(sys.argv[1], "w") as f:
    s.write(f)
with open(sys.argv[2], "wb") as f:
    f.write(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 660 * i / 48000))) for i in range(48000 * 3)))
PY
rm -f "$log"
stream sound
wait "$listen_pid" || true
listen_pid=
video=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$docs/received.flv")
[ "$video" = h264 ] || fail "the ingest received no H.264: $(cat "$docs/listen.txt")"
! grep -q secretkey123 "$log" || fail "the stream key stands in the log"
grep -q "the sound track is the game's mix, with the microphone" "$log" ||
  fail "the mix and the microphone did not reach the stream: $(grep -E 'sound track|Microphone' "$log")"
echo "the loopback ingest recorded H.264 from the engine; the key is not logged"
