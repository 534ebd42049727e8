#version 100
// The texture of unit 0, tinted.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vTexCoord;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vTexCoord) * tint_mult + tint_add;
}
