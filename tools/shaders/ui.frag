#version 100
// The image of unit 0 times the tint. Texels whose alpha lies outside the
// alpha range (minimum, maximum) are left out, so a mask with an alpha
// gradient reveals as the range moves.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec2 alpha_range;
varying vec2 vTexCoord;
varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(SAMPLER[0], vTexCoord);
    if (texel.a < alpha_range.x || texel.a > alpha_range.y)
        discard;
    gl_FragColor = texel * vColour;
}
