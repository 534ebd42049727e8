#version 100
// The surface's texture, tinted.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vCoord;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vCoord) * tint_mult + tint_add;
}
