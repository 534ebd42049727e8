#version 100
// A waterfall mesh, its texture slid down by two scrolls: the second layer
// runs faster than the first, so the fall never looks like one sheet.
uniform mat4 matrixpvw;
uniform vec2 waterfallscroll1;
uniform vec2 waterfallscroll2;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vCoord1;
varying vec2 vCoord2;

void main()
{
    vCoord1 = TEXCOORD0 + waterfallscroll1;
    vCoord2 = TEXCOORD0 * vec2(1.0, 0.5) + waterfallscroll2;
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
