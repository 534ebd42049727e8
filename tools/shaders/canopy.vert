#version 100
// One canopy quad in the light buffer, seen from above by the light pass.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vCoord;

void main()
{
    vCoord = TEXCOORD0;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
