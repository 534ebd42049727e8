#version 100
// A packed font with an outline: the channel holds the outline below 0.5
// and the glyph above it; the outline is drawn black, the glyph in colour.
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vMask;

void main()
{
    float value = dot(texture2D(SAMPLER[0], vTexCoord), vMask);
    float outline = clamp(value * 2.0, 0.0, 1.0);
    float glyph = clamp(value * 2.0 - 1.0, 0.0, 1.0);
    vec3 rgb = mix(vec3(0.0), vColour.rgb / max(vColour.a, 0.001), glyph);
    float a = outline * vColour.a;
    gl_FragColor = vec4(rgb * a, a);
}
