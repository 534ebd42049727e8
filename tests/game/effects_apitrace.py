#!/usr/bin/env python3
"""Traces the effects' frame test with apitrace (Debian's, over EGL) and
reads the draws of each frame from the dump, split at eglSwapBuffers, each
with the framebuffer it drew into:
  frame 1 the bare camp, frame 2 with an empty splat manager: the same draws;
  frame 3, 3000 particles (bloom off) and 2000 shadows: one particle draw, in
  the framebuffer of the one shadow draw (the normal pass);
  frame 4, the emitter also in the bloom pass: two particle draws, one there
  and one into another framebuffer (the bloom pass); still one shadow draw.

    effects_apitrace.py GAME_TESTS OUT_DIR
"""
import os
import re
import subprocess
import sys

TEST = "EffectsFrameTest.AnEmitterIsOneDrawAPassAndAllShadowsOneDrawAFrame"
PARTICLES, SHADOWS = 6 * 3000, 6 * 2000


def fail(message):
    print("effects_apitrace: " + message)
    sys.exit(1)


def frames(dump):
    out, draws, fbo = [], [], 0
    for line in dump.splitlines():
        m = re.search(r"glBindFramebuffer\(target = GL_FRAMEBUFFER, framebuffer = (\d+)\)", line)
        if m:
            fbo = int(m.group(1))
            continue
        m = re.search(r"glDrawArrays\(mode = (\w+), first = (\d+), count = (\d+)\)", line)
        if m:
            draws.append((m.group(1), int(m.group(3)), fbo))
            continue
        if "eglSwapBuffers(" in line:
            out.append(draws)
            draws = []
    return out


def main(exe, folder):
    os.makedirs(folder, exist_ok=True)
    trace = os.path.join(folder, "effects.trace")
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", MESA_SHADER_CACHE_DISABLE="true")
    run = subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, exe, "--gtest_filter=" + TEST],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        fail("the traced test failed:\n" + run.stdout + run.stderr)
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace], capture_output=True, text=True).stdout
    seen = frames(dump)
    # The start-up frame comes first; the test draws the last four.
    if len(seen) < 4:
        fail("%d frames traced, 4 expected" % len(seen))
    bare, splat, plain, bloom = seen[-4:]
    if bare != splat:
        fail("the empty splat list changed the draws: %s against %s" % (splat, bare))
    for name, frame, passes in (("bloom off", plain, 1), ("bloom on", bloom, 2)):
        particles = [d for d in frame if d[1] == PARTICLES]
        shadows = [d for d in frame if d[1] == SHADOWS]
        if len(shadows) != 1:
            fail("%s: %d shadow draws, 1 expected: %s" % (name, len(shadows), frame))
        normal = shadows[0][2]
        if len(particles) != passes:
            fail("%s: %d particle draws, %d expected: %s" % (name, len(particles), passes, frame))
        # One draw into the normal pass's framebuffer, the other (if any) elsewhere.
        if sorted(d[2] == normal for d in particles) != [False] * (passes - 1) + [True]:
            fail("%s: the particle draws are not one in each pass: %s" % (name, particles))
        if len(frame) != len(bare) + passes + 1:
            fail("%s: %d draws, %d expected" % (name, len(frame), len(bare) + passes + 1))
    print("effects_apitrace: one particle draw per pass, one shadow draw per frame, none for empty splats")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
