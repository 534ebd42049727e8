#version 100
// One direction of a separable nine-tap Gaussian blur of unit 0: across
// here, upward in the variant blurv.effect makes.
precision mediump float;
uniform sampler2D SAMPLER[1];
// The step between taps: one texel of the source; named so its hash is the
// constant the post processor pushes.
uniform float blur_step_bgwt5r4;
varying vec2 vTexCoord;

void main()
{
#ifdef WITH_VERTICAL
    vec2 step = vec2(0.0, blur_step_bgwt5r4);
#else
    vec2 step = vec2(blur_step_bgwt5r4, 0.0);
#endif
    vec3 sum = texture2D(SAMPLER[0], vTexCoord).rgb * 0.2270270;
    sum += (texture2D(SAMPLER[0], vTexCoord + step).rgb + texture2D(SAMPLER[0], vTexCoord - step).rgb) * 0.1945946;
    sum += (texture2D(SAMPLER[0], vTexCoord + 2.0 * step).rgb + texture2D(SAMPLER[0], vTexCoord - 2.0 * step).rgb) *
           0.1216216;
    sum += (texture2D(SAMPLER[0], vTexCoord + 3.0 * step).rgb + texture2D(SAMPLER[0], vTexCoord - 3.0 * step).rgb) *
           0.0540541;
    sum += (texture2D(SAMPLER[0], vTexCoord + 4.0 * step).rgb + texture2D(SAMPLER[0], vTexCoord - 4.0 * step).rgb) *
           0.0162162;
    gl_FragColor = vec4(sum, 1.0);
}
