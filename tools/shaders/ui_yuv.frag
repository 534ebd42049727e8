#version 100
// A video frame from its three planes (Y on unit 0, U on 1, V on 2, each in
// the alpha channel), BT.601 video range, times the tint.
precision mediump float;
uniform sampler2D SAMPLER[3];
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    float y = 1.164 * (texture2D(SAMPLER[0], vTexCoord).a - 0.0625);
    float u = texture2D(SAMPLER[1], vTexCoord).a - 0.5;
    float v = texture2D(SAMPLER[2], vTexCoord).a - 0.5;
    vec3 rgb = vec3(y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0) * vColour;
}
