#version 100
// A packed font: each glyph's coverage in the one channel its mask names.
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vMask;

void main()
{
    float coverage = dot(texture2D(SAMPLER[0], vTexCoord), vMask);
    gl_FragColor = vColour * coverage;
}
