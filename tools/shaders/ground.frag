#version 100
// The layer's mask texel (colour, and the soft edge in alpha) times the
// noise, premultiplied by the edge and tinted. The overlay variant then fades towards the overlay texture
// in three steps: its colour, its colour at half strength, and black, each
// step by its weight. In the world pass the ground takes the shade of the
// light buffer (unit 3): the buffer against the ambient it was cleared to,
// at most 1, so what darkens the ambient there (the canopy) darkens the
// ground while the ambient and the lights leave its colour as it is.
precision mediump float;
#ifdef WITH_LIGHTS
uniform sampler2D SAMPLER[1];
#else
uniform sampler2D SAMPLER[4];
uniform vec4 light_ambient;
varying vec2 vNoiseCoord;
varying vec3 vLight;
#endif
#ifdef WITH_OVERLAY
uniform vec3 groundoverlayweights;
varying vec2 vOverlayCoord;
#endif
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vMaskCoord;

#ifndef WITH_LIGHTS
vec3 Shade()
{
    if (vLight.z < 0.5)
        return vec3(1.0);
    vec3 light = texture2D(SAMPLER[3], vLight.xy).rgb;
    // Half a step of the buffer's bytes keeps a texel equal to the ambient
    // at 1. In a dim ambient the buffer holds few steps of it, so the shade
    // fades out below an eighth of full light rather than showing them: in
    // the dark there is little light for the canopy to take away.
    vec3 ambient = light_ambient.rgb;
    vec3 shade = clamp((light + 0.5 / 255.0) / max(ambient, 1.0 / 255.0), 0.0, 1.0);
    return mix(vec3(1.0), shade, clamp(ambient * 8.0, 0.0, 1.0));
}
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
    // Premultiplied, as the soft edges are blended: where the mask fades
    // out, so does the colour, instead of adding to the ground below.
    gl_FragColor = vec4(colour * Shade() * mask.a, mask.a) * tint_mult + tint_add;
#endif
}
