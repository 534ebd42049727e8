#pragma once

// Animation packages the GL game tests make with tools/animpkg.py.

// "anim/duo.zip": one frame of two symbols, a head from atlas 1 (green) over
// a body from atlas 0 (red), 100 animation units wide; in animation space,
// y down, the body covers -30 to 30 both ways and the head x -20 to 20, y -40
// to 0. Made by RunTools("animpkg, vtex", kDuoFigure).
inline const char* const kDuoFigure = R"(
frame = {'box': (0, 0, 100, 100), 'events': [], 'elements': [animpkg.element('head'), animpkg.element('body')]}
build = animpkg.character_build('duo', ('atlas-0.tex', 'atlas-1.tex'))
animpkg.write_package('anim/duo.zip', animpkg.anim_bin([animpkg.animation('pose', 'duo', [frame])], 3),
                      animpkg.build_bin(build, 6),
                      [('atlas-0.tex', vtex.solid('rgba', 64, 64, (255, 0, 0, 255))),
                       ('atlas-1.tex', vtex.solid('rgba', 64, 64, (0, 255, 0, 255)))])
)";
