#version 100
// An animation vertex in the interface: position and a third texture
// coordinate, placed by the automatic matrices.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec3 TEXCOORD0;
varying vec2 vTexCoord;

void main()
{
    vTexCoord = TEXCOORD0.xy;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
