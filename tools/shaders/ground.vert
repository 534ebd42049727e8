#version 100
// A ground layer's cell: the mask atlas coordinate as given, and the world
// position (placed by the layer's matrices) scaled to the repeat of the noise texture, which wraps.
// The light passes draw the coverage alone, so they need no noise.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
#ifndef WITH_LIGHTS
uniform float groundnoisescale;
#endif
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vMaskCoord;
#ifndef WITH_LIGHTS
varying vec2 vNoiseCoord;
#endif
#ifdef WITH_OVERLAY
varying vec2 vOverlayCoord;
#endif

void main()
{
    vec4 world = matrixw * vec4(POSITION, 1.0);
    vMaskCoord = TEXCOORD0;
#ifndef WITH_LIGHTS
    vNoiseCoord = world.xz / max(groundnoisescale, 1.0);
#endif
#ifdef WITH_OVERLAY
    vOverlayCoord = world.xz / 64.0;
#endif
    gl_Position = matrixp * matrixv * world;
}
