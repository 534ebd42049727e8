#version 100
// The texture of unit 0 as it is.
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec2 vTexCoord;

void main()
{
    gl_FragColor = texture2D(SAMPLER[0], vTexCoord);
}
