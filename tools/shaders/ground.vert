#version 100
// A ground layer's cell: the mask atlas coordinate as given, and the world
// position (placed by the layer's matrices) scaled to the repeat of the noise texture, which wraps.
// The light passes draw the coverage alone, so they need no noise. The
// world pass also finds where the point reads the light buffer from its
// ground box, which is zero where no light pass ran.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
#ifndef WITH_LIGHTS
uniform float groundnoisescale;
uniform vec4 light_box_dkdiza3;
#endif
attribute vec3 POSITION;
attribute vec2 TEXCOORD0;
varying vec2 vMaskCoord;
#ifndef WITH_LIGHTS
varying vec2 vNoiseCoord;
varying vec3 vLight;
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
    vLight.xy = (world.xz - light_box_dkdiza3.xy) * light_box_dkdiza3.zw;
    vLight.z = light_box_dkdiza3.z > 0.0 ? 1.0 : 0.0;
#endif
#ifdef WITH_OVERLAY
    vOverlayCoord = world.xz / 64.0;
#endif
    gl_Position = matrixp * matrixv * world;
}
