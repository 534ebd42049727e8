#version 100
// A quad of the interface batch, already placed: projection times view only.
uniform mat4 matrixpvw;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
attribute vec4 DIFFUSE;
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    vTexCoord = TEXCOORD0;
    // The tint is straight alpha; the image is premultiplied.
    vColour = vec4(DIFFUSE.rgb * DIFFUSE.a, DIFFUSE.a);
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
