#!/usr/bin/env bash
# Seeds of the Ogg video target, made with ffmpeg into the folder given:
# small clips with and without sound, in each chroma layout (clips are
# never kept in the repository).
set -euo pipefail
out=$1
make() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
make -f lavfi -i testsrc2=size=32x16:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.3 \
     -c:v libtheora -c:a libvorbis "$out/tone.ogv"
make -f lavfi -i testsrc2=size=18x14:rate=10 -t 0.3 -c:v libtheora "$out/cropped.ogv"
make -f lavfi -i testsrc2=size=16x16:rate=10 -t 0.2 -pix_fmt yuv444p -c:v libtheora "$out/chroma444.ogv"
make -f lavfi -i testsrc2=size=16x16:rate=10 -t 0.2 -pix_fmt yuv422p -c:v libtheora "$out/chroma422.ogv"
make -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.3 -c:a libvorbis "$out/sound.ogg"
