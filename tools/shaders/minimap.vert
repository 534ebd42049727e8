#version 100
// The minimap's draws: a position and a texture coordinate placed by the
// automatic matrices. The ground layers' vertices carry more, which this
// ignores, so the map's picture and the minimap's quads share it.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vTexCoord;

void main()
{
    vTexCoord = TEXCOORD0;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
