#version 100
// An animation texel in the interface: the build atlas of unit 0 or 1
// (premultiplied) with the multiplied and added tints; no light and no film
// look. params.x is 1 while the translucent fade marks the stencil: texels
// that show nothing are dropped so only the symbol's shape is marked.
precision mediump float;
uniform sampler2D SAMPLER[2];
uniform vec4 tint_mult;
uniform vec4 tint_add;
uniform vec4 params;
varying vec3 vTexCoord;

void main()
{
    vec4 texel = vTexCoord.z < 0.5 ? texture2D(SAMPLER[0], vTexCoord.xy) : texture2D(SAMPLER[1], vTexCoord.xy);
    if (params.x > 0.5 && texel.a < 0.5)
        discard;
    // The multiply colour is a straight colour: its alpha fades the
    // premultiplied texel whole.
    texel *= vec4(tint_mult.rgb * tint_mult.a, tint_mult.a);
    gl_FragColor = vec4(texel.rgb + tint_add.rgb * texel.a, texel.a);
}
