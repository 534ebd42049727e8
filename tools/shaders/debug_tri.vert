#version 100
// A debug triangle in the layer's space: its texture times the vertex colour.
uniform mat4 matrixpvw;
attribute vec3 POSITION;
attribute vec4 DIFFUSE;
attribute vec2 TEXCOORD0;
varying vec4 vColour;
varying vec2 vTexCoord;

void main()
{
    vColour = DIFFUSE;
    vTexCoord = TEXCOORD0;
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
