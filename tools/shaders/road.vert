#version 100
// A road strip: u across the road, v along it; the detail scrolls by the
// strip's offset.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
uniform vec2 uv_offset;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vShapeCoord;
varying vec2 vDetailCoord;

void main()
{
    vShapeCoord = TEXCOORD0;
    vDetailCoord = vec2(TEXCOORD0.x, TEXCOORD0.y * 0.25) + uv_offset;
    gl_Position = matrixp * matrixv * matrixw * vec4(POSITION, 1.0);
}
