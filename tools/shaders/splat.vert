#version 100
// A ground quad (shadow or splat) given in world space.
uniform mat4 matrixp;
uniform mat4 matrixv;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vTexCoord;

void main()
{
    vTexCoord = TEXCOORD0;
    gl_Position = matrixp * matrixv * vec4(POSITION, 1.0);
}
