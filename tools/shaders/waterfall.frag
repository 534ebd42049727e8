#version 100
// The two scrolled layers of the fall's texture, averaged and tinted; the
// output is premultiplied by its alpha.
precision mediump float;
uniform sampler2D SAMPLER[1];
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vCoord1;
varying vec2 vCoord2;

void main()
{
    vec4 c = (texture2D(SAMPLER[0], vCoord1) + texture2D(SAMPLER[0], vCoord2)) * 0.5 * tint_mult + tint_add;
    gl_FragColor = vec4(c.rgb * c.a, c.a);
}
