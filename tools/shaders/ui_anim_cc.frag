#version 100
// As ui_anim, with the tints applied before a brightness lift taken from
// the colour cube of unit 1 (its mean colour at the texel's colour).
precision mediump float;
uniform sampler2D SAMPLER[2];
uniform vec4 tint_mult;
uniform vec4 tint_add;
varying vec2 vTexCoord;

void main()
{
    vec4 texel = texture2D(SAMPLER[0], vTexCoord) * tint_mult;
    vec3 rgb = texel.rgb + tint_add.rgb * texel.a;
    vec3 graded = texture2D(SAMPLER[1], vec2(rgb.r, rgb.g)).rgb * texel.a;
    gl_FragColor = vec4(mix(rgb, graded, 0.5), texel.a);
}
