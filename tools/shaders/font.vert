#version 100
// A glyph vertex: position, colour, texture coordinates and the mask of
// the texture channel that holds the glyph.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec4 DIFFUSE;
attribute vec2 TEXCOORD0;
attribute vec4 TEXCOORD1;
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vMask;

void main()
{
    vTexCoord = TEXCOORD0;
    vColour = vec4(DIFFUSE.rgb * DIFFUSE.a, DIFFUSE.a);
    vMask = TEXCOORD1;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
