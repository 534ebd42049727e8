#version 100
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec4 vColour;
varying vec2 vTexCoord;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vTexCoord) * vColour;
}
