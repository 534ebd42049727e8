#version 100
// The detail's colour where the shape covers, tinted; premultiplied.
precision mediump float;
uniform sampler2D SAMPLER[2];
uniform vec4 tint_add;
uniform vec4 tint_mult;
varying vec2 vShapeCoord;
varying vec2 vDetailCoord;

void main()
{
    float a = texture2D(SAMPLER[0], vShapeCoord).a;
    vec4 c = texture2D(SAMPLER[1], vDetailCoord) * tint_mult + tint_add;
    gl_FragColor = vec4(c.rgb * c.a * a, c.a * a);
}
