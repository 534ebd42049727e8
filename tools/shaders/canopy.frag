#version 100
// The canopy's shade: the texture tinted by the ambient colour, blended over
// the ambient clear by the texture's alpha times the strength, so a dark
// texel darkens the light the ground gets.
precision mediump float;
uniform sampler2D SAMPLER[1];
// Named so its hash is the constant the canopy pushes: the ambient colour
// and the strength.
uniform vec4 canopy_colour_csgw5ud;
varying vec2 vCoord;

void main()
{
    vec4 texel = texture2D(SAMPLER[0], vCoord);
    gl_FragColor = vec4(canopy_colour_csgw5ud.rgb * texel.rgb, texel.a * canopy_colour_csgw5ud.a);
}
