#version 100
// The particle texture of unit 0 times the colour its envelope gives.
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vTexCoord) * vColour;
}
