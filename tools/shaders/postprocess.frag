#version 100
// The frame's last pass: the primary target (unit 0), optionally distorted,
// blurred toward the edges (the blurred frame on unit 2) and with the blurred
// bloom layer added (the next unit), then graded through the combined colour
// cube (unit 1) and desaturated by the colour modifier. The variants are
// made by the .effect files of the same stem.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#ifdef WITH_BLUR
#ifdef WITH_BLOOM
uniform sampler2D SAMPLER[4];
#define BLOOM_UNIT 3
#else
uniform sampler2D SAMPLER[3];
#endif
#else
#ifdef WITH_BLOOM
uniform sampler2D SAMPLER[3];
#define BLOOM_UNIT 2
#else
uniform sampler2D SAMPLER[2];
#endif
#endif
// Each name is chosen so that its hash is the constant the post processor pushes.
// Effect time, colour modifier, spare.
uniform vec3 frame_params_cv8b2ul;
#ifdef WITH_DISTORT
// Distortion factor (1 leaves the picture still), radii x and y of the calm ellipse.
uniform vec3 distort_params_abe1iyj;
#endif
#ifdef WITH_BLUR
// Blur centre x and y, the sharp radius, and how fast the blur sets in beyond it.
uniform vec4 blur_params_b024bc0;
#endif
varying vec2 vTexCoord;

// One texel of the 32 x 32 x 32 cube laid out as 32 slices of 32 x 32 side
// by side: red along each slice, green up, blue from slice to slice.
vec3 CubeTexel(float r, float g, float b)
{
    return texture2D(SAMPLER[1], vec2((r + 32.0 * b + 0.5) / 1024.0, (g + 0.5) / 32.0)).rgb;
}

// The cube is sampled nearest, so it is interpolated here between the
// eight texels around the colour; an identity cube then returns the colour.
vec3 Grade(vec3 colour)
{
    vec3 c = clamp(colour, 0.0, 1.0) * 31.0;
    vec3 lo = floor(c);
    vec3 hi = min(lo + 1.0, 31.0);
    vec3 f = c - lo;
    vec3 b0 = mix(mix(CubeTexel(lo.r, lo.g, lo.b), CubeTexel(hi.r, lo.g, lo.b), f.r),
                  mix(CubeTexel(lo.r, hi.g, lo.b), CubeTexel(hi.r, hi.g, lo.b), f.r), f.g);
    vec3 b1 = mix(mix(CubeTexel(lo.r, lo.g, hi.b), CubeTexel(hi.r, lo.g, hi.b), f.r),
                  mix(CubeTexel(lo.r, hi.g, hi.b), CubeTexel(hi.r, hi.g, hi.b), f.r), f.g);
    return mix(b0, b1, f.b);
}

void main()
{
    vec2 uv = vTexCoord;
#ifdef WITH_DISTORT
    vec2 d = (uv - 0.5) * 2.0 / max(distort_params_abe1iyj.yz, vec2(0.001));
    float strength = (1.0 - distort_params_abe1iyj.x) * smoothstep(0.5, 1.5, length(d));
    float t = frame_params_cv8b2ul.x;
    uv += strength * 0.02 * vec2(sin(t * 2.0 + uv.y * 30.0), cos(t * 2.0 + uv.x * 30.0));
#endif
    vec3 colour = texture2D(SAMPLER[0], uv).rgb;
#ifdef WITH_BLUR
    float w = clamp((length(uv - blur_params_b024bc0.xy) - blur_params_b024bc0.z) * blur_params_b024bc0.w, 0.0, 1.0);
    colour = mix(colour, texture2D(SAMPLER[2], uv).rgb, w);
#endif
#ifdef WITH_BLOOM
    colour += texture2D(SAMPLER[BLOOM_UNIT], uv).rgb;
#endif
    colour = Grade(colour);
    float grey = dot(colour, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(mix(vec3(grey), colour, frame_params_cv8b2ul.y), 1.0);
}
