#version 100
// A textured, coloured vertex placed by the automatic matrices.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
attribute vec4 DIFFUSE;
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    vTexCoord = TEXCOORD0;
    vColour = DIFFUSE;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
