#version 100
// One light in the light buffer: its colour times its intensity, falling
// off from the centre to nothing at its radius (1 - (d / radius)^falloff).
// The additive and subtractive lights add or take away this colour; the
// modulating variant (lighting_mod.effect) multiplies the buffer by a
// colour that fades from the light's toward white.
precision mediump float;
// Named so their hashes are the constants the light pass pushes.
uniform vec3 light_pos_a18rm40;
uniform vec3 light_colour_cvqpy91;
// Intensity, radius, falloff.
uniform vec3 light_params_ci8cef5;
varying vec2 vGround;

void main()
{
    float d = length(vGround - light_pos_a18rm40.xz) / max(light_params_ci8cef5.y, 0.0001);
    float a = 1.0 - pow(clamp(d, 0.0, 1.0), max(light_params_ci8cef5.z, 0.0001));
#ifdef WITH_MODULATE
    gl_FragColor = vec4(mix(vec3(1.0), light_colour_cvqpy91, a * min(light_params_ci8cef5.x, 1.0)), 1.0);
#else
    gl_FragColor = vec4(light_colour_cvqpy91 * (light_params_ci8cef5.x * a), 1.0);
#endif
}
