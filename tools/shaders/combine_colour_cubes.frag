#version 100
// Blends the two colour-cube pairs into the one cube the final pass grades
// with. Units 0 to 3: source 0, destination 0, source 1, destination 1.
// The blend of pair 0 moves each set from its source to its destination
// cube (the time of day); the blend of pair 1 weighs the second set against
// the first, so with it at 0 an absent second pair changes nothing.
precision mediump float;
uniform sampler2D SAMPLER[4];
// Unused, blend of pair 0, blend of pair 1; named so its hash is the
// constant the post processor pushes.
uniform vec3 frame_params_cv8b2ul;
varying vec2 vTexCoord;

void main()
{
    vec3 first = mix(texture2D(SAMPLER[0], vTexCoord).rgb, texture2D(SAMPLER[1], vTexCoord).rgb, frame_params_cv8b2ul.y);
    vec3 second = mix(texture2D(SAMPLER[2], vTexCoord).rgb, texture2D(SAMPLER[3], vTexCoord).rgb, frame_params_cv8b2ul.y);
    gl_FragColor = vec4(mix(first, second, frame_params_cv8b2ul.z), 1.0);
}
