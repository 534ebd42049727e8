#version 100
// The wave and cloud band: each row's quad moved by its entry of the sway
// table, leaning with the camera's up vector, slid back by the forward
// scroll, its texture scrolled sideways with the camera's travel. The three
// names are those whose hashes the regions push.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
uniform vec3 wavesup;
uniform vec2 wavesscrollaa2q0va;
uniform vec2 wavesoffset[20];
attribute vec4 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vTexCoord;

void main()
{
    vec2 sway = wavesoffset[int(POSITION.w)];
    float height = POSITION.y + sway.y;
    vec3 p = vec3(POSITION.x + sway.x, 0.0, POSITION.z - wavesscrollaa2q0va.y) + height * wavesup;
    vTexCoord = vec2(TEXCOORD0.x + wavesscrollaa2q0va.x, TEXCOORD0.y);
    gl_Position = matrixp * matrixv * matrixw * vec4(p, 1.0);
}
