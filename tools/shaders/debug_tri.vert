#version 100
// A debug triangle in the layer's matrices: its texture times the vertex colour.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec4 DIFFUSE;
attribute vec2 TEXCOORD0;
varying vec4 vColour;
varying vec2 vTexCoord;

void main()
{
    vColour = DIFFUSE;
    vTexCoord = TEXCOORD0;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
