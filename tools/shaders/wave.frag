#version 100
// The band's texture, tinted, given out premultiplied as the band's blend
// takes it.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vTexCoord;

void main()
{
    vec4 c = texture2D(SAMPLER[0], vTexCoord) * tint_mult + tint_add;
    gl_FragColor = vec4(c.rgb * c.a, c.a);
}
