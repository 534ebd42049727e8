#version 100
// Flat vertex colour through the combined projection, view and world matrix.
uniform mat4 matrixpvw;
attribute vec3 POSITION;
attribute vec4 DIFFUSE;
varying vec4 vColour;

void main()
{
    vColour = DIFFUSE;
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
