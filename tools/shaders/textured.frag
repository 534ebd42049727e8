#version 100
// The texture of unit 0 times the vertex colour and the tint.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_mult;
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vTexCoord) * vColour * tint_mult;
}
