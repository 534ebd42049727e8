#version 100
// A ground layer's cell: the mask atlas coordinate as given, and the world
// position (placed by the layer's matrices) scaled to the repeat of the noise texture, which wraps.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
uniform float groundnoisescale;
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vMaskCoord;
varying vec2 vNoiseCoord;
#ifdef WITH_OVERLAY
varying vec2 vOverlayCoord;
#endif

void main()
{
    vec4 world = matrixw * vec4(POSITION, 1.0);
    vMaskCoord = TEXCOORD0;
    vNoiseCoord = world.xz / max(groundnoisescale, 1.0);
#ifdef WITH_OVERLAY
    vOverlayCoord = world.xz / 64.0;
#endif
    gl_Position = matrixp * matrixv * world;
}
