#version 100
// A debug line in the layer's matrices: flat vertex colour.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
attribute vec3 POSITION;
attribute vec4 DIFFUSE;
varying vec4 vColour;

void main()
{
    vColour = DIFFUSE;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
