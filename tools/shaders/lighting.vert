#version 100
// A light's square on the ground, seen from above by the light pass; the
// fragment learns its ground point.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
varying vec2 vGround;

void main()
{
    vec4 world = matrixw * vec4(POSITION, 1.0);
    vGround = world.xz;
    gl_Position = matrixp * matrixv * world;
}
