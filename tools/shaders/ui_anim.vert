#version 100
// An animation vertex in the interface: position and a texture coordinate
// whose third component picks the build atlas (0 or 1), placed by the
// automatic matrices.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec3 TEXCOORD0;
varying vec3 vTexCoord;

void main()
{
    vTexCoord = TEXCOORD0;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
