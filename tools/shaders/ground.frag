#version 100
// The layer's mask texel (colour, and the soft edge in alpha) times the
// noise, tinted. The overlay variant then fades towards the overlay texture
// in three steps: its colour, its colour at half strength, and black, each
// step by its weight.
precision mediump float;
#ifdef WITH_OVERLAY
uniform sampler2D SAMPLER[3];
uniform vec3 groundoverlayweights;
varying vec2 vOverlayCoord;
#else
#ifdef WITH_LIGHTS
uniform sampler2D SAMPLER[1];
#else
uniform sampler2D SAMPLER[2];
#endif
#endif
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vMaskCoord;
#ifndef WITH_LIGHTS
varying vec2 vNoiseCoord;
#endif

void main()
{
    vec4 mask = texture2D(SAMPLER[0], vMaskCoord);
#ifndef WITH_LIGHTS
    vec4 noise = texture2D(SAMPLER[1], vNoiseCoord);
    vec3 colour = mask.rgb * noise.rgb;
#endif
#ifdef WITH_OVERLAY
    vec3 overlay = texture2D(SAMPLER[2], vOverlayCoord).rgb;
    colour = mix(colour, overlay, groundoverlayweights.x);
    colour = mix(colour, overlay * 0.5, groundoverlayweights.y);
    colour = mix(colour, vec3(0.0), groundoverlayweights.z);
#endif
#ifdef WITH_LIGHTS
    gl_FragColor = vec4(tint_mult.rgb, mask.a * tint_mult.a) + tint_add;
#else
    gl_FragColor = vec4(colour, mask.a) * tint_mult + tint_add;
#endif
}
