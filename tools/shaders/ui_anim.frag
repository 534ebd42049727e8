#version 100
// The build atlas of unit 0 with the multiplied and added tints.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_mult;
uniform vec4 tint_add;
varying vec2 vTexCoord;

void main()
{
    vec4 texel = texture2D(SAMPLER[0], vTexCoord) * tint_mult;
    gl_FragColor = vec4(texel.rgb + tint_add.rgb * texel.a, texel.a);
}
