#version 100
// A particle quad's corner: already in world space, placed by the combined
// projection, view and world matrix.
uniform mat4 matrixpvw;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
attribute vec4 DIFFUSE;
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    vTexCoord = TEXCOORD0;
    vColour = DIFFUSE;
    gl_Position = matrixpvw * vec4(POSITION, 1.0);
}
