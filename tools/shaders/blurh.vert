#version 100
// The full-screen quad of a blur pass.
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vTexCoord;

void main()
{
    vTexCoord = TEXCOORD0;
    gl_Position = vec4(POSITION.xy, 0.0, 1.0);
}
