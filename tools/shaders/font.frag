#version 100
// A glyph of a premultiplied texture times the text colour. A mask of one
// channel (a packed font drawn by this effect) reads that channel as coverage.
precision mediump float;
uniform sampler2D SAMPLER[1];
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vMask;

void main()
{
    vec4 texel = texture2D(SAMPLER[0], vTexCoord);
    if (dot(vMask, vec4(1.0)) < 3.5)
        texel = vec4(dot(texel, vMask));
    gl_FragColor = texel * vColour;
}
