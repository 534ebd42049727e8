#version 100
// A room's wall or floor of the unit box: the texture coordinate repeated
// across the surface by its aspect, so the texture keeps its proportions.
uniform mat4 matrixpvw;
uniform float interiorrepeat;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vCoord;

void main()
{
    vCoord = vec2(TEXCOORD0.x * interiorrepeat, TEXCOORD0.y);
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
