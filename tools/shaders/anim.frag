#version 100
// An animation texel: the build atlas of unit 0 or 1 (premultiplied), the
// multiplied and added tints, the light buffer of unit 3 (at least the
// light override, params.y), and the film look (desaturation, sepia and
// grain from the film-scratch texture of unit 4), and with effect
// parameters (r, g, b, amount) the colour drawn towards (r, g, b) by the
// amount, as a flash or a highlight. params.x is 1 while the
// translucent fade marks the stencil: texels that show nothing are dropped
// so only the symbol's shape is marked.
precision mediump float;
uniform sampler2D SAMPLER[5];
#ifdef WITH_BATCH
varying vec4 vTintMult;
varying vec4 vTintAdd;
#else
uniform vec4 tint_mult;
uniform vec4 tint_add;
#endif
uniform vec4 params;
uniform vec4 film_params;
#ifdef WITH_EROSION
uniform vec3 erosion_params;
#endif
#ifdef WITH_EFFECT_PARAMS
uniform vec4 image_params;
#endif
varying vec3 vTexCoord;
varying vec3 vLight;
#ifdef WITH_EROSION
varying vec2 vErosionCoord;
#endif

void main()
{
#ifdef WITH_BATCH
    vec4 tint_mult = vTintMult;
    vec4 tint_add = vTintAdd;
#endif
    vec4 texel = vTexCoord.z < 0.5 ? texture2D(SAMPLER[0], vTexCoord.xy) : texture2D(SAMPLER[1], vTexCoord.xy);
    if (params.x > 0.5 && texel.a < 0.5)
        discard;
#ifdef WITH_EROSION
    // The dissolve: texels whose pattern value is below the threshold are
    // gone, those just above it glow with the added tint.
    float pattern = texture2D(SAMPLER[2], vErosionCoord).r;
    if (pattern < erosion_params.x)
        discard;
    float edge = erosion_params.y > 0.0 ? 1.0 - clamp((pattern - erosion_params.x) / erosion_params.y, 0.0, 1.0) : 0.0;
#endif
    // The multiply colour is a straight colour: its alpha fades the
    // premultiplied texel whole.
    texel *= vec4(tint_mult.rgb * tint_mult.a, tint_mult.a);
    vec3 rgb = texel.rgb + tint_add.rgb * texel.a;
#ifdef WITH_EROSION
    rgb += tint_add.rgb * edge * texel.a;
#endif
    if (vLight.z > 0.5)
        rgb *= max(texture2D(SAMPLER[3], vLight.xy).rgb, vec3(params.y));
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = mix(rgb, vec3(grey), film_params.x);
    rgb = mix(rgb, vec3(grey * 1.07, grey * 0.74, grey * 0.43), film_params.y);
    if (film_params.w > 0.0)
    {
        float grain = texture2D(SAMPLER[4], gl_FragCoord.xy / max(film_params.z, 1.0) / 64.0 + params.zw).r;
        rgb *= 1.0 - film_params.w * (1.0 - grain);
    }
#ifdef WITH_EFFECT_PARAMS
    rgb = mix(rgb, image_params.rgb * texel.a, clamp(image_params.a, 0.0, 1.0));
#endif
    gl_FragColor = vec4(rgb, texel.a);
}
