#version 100
// The shape around the line of sight from the player to the camera: its z
// runs from 4 units behind the player (-4) to 46 units toward the camera.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
varying float vDepth;

void main()
{
    vDepth = clamp((POSITION.z + 4.0) / 50.0, 0.0, 1.0);
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
