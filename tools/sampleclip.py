#!/usr/bin/env python3
"""Writes the sample game's video clip with ffmpeg from synthetic sources:
three seconds of embers (a game of life drawn in fire colours on a dark
ground) at 160 x 90 and 15 frames a second, coded Ogg Theora, with a soft
brown-noise hiss coded Vorbis.

    sampleclip.py OUT.ogv
"""
import os
import subprocess
import sys


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    out = argv[0]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    picture = ("life=s=160x90:r=15:seed=7:ratio=0.3:mold=25:"
               "life_color=#ffb040:death_color=#701800:mold_color=#200808")
    sound = "anoisesrc=color=brown:amplitude=0.05:sample_rate=44100:seed=7"
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-t", "3",
                    "-pix_fmt", "yuv420p", "-c:v", "libtheora", "-q:v", "6",
                    "-c:a", "libvorbis", "-q:a", "2", "-ac", "1", out], check=True)


if __name__ == "__main__":
    main(sys.argv[1:])
