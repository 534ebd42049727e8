#pragma once

// The shader constants of the frame's passes, by the hash of their name.
// The hashes are what the passes push; the names are the uniforms of the
// project's effects (tools/shaders), each chosen so that its hash is the
// one here. An effect that reads one of these declares it by that name.

#include <cstdint>

namespace PassConstant
{
enum : uint32_t
{
    MATRIX_P = 0x4A68E12F, // "matrixp": projection of the pass
    MATRIX_V = 0x4A68E135, // "matrixv": view of the pass
    PLAYER = 0x383225A1,   // "player": the depth pass's focus point (vec3)
    // The light buffer's ground box, left pushed for the world pass: min x,
    // min z, 1 / width, 1 / depth. A world point's light is at
    // ((x - min x) / width, (z - min z) / depth) of the light texture.
    LIGHT_BOX = 0x7D4F0DA3, // "light_box_dkdiza3" (vec4)
    // The colour the light buffer was cleared to, left pushed beside the
    // box: red, green, blue in 0..1, and 1. The ground reads the buffer
    // against it, so only what darkens the ambient (the canopy's shade)
    // falls on the ground.
    LIGHT_AMBIENT = 0x06CC106F,  // "light_ambient" (vec4)
    LIGHT_POSITION = 0x6123EECB, // "light_pos_a18rm40" (vec3)
    LIGHT_COLOUR = 0xF5434A35,   // "light_colour_cvqpy91" (vec3): red, green, blue in 0..1
    LIGHT_PARAMS = 0xEA9A81B3,   // "light_params_ci8cef5" (vec3): intensity, radius, falloff
    LIGHT_FALLOFF = 0xE8035A46,  // "light_falloff_axnr1nr" (vec3): ln(intensity), falloff / ln(intensity), 0
    BLUR_STEP = 0xC4EDDC7A,      // "blur_step_bgwt5r4" (float): one texel across or up
    FRAME_PARAMS = 0x523003C5,   // "frame_params_cv8b2ul" (vec3): see the post processor
    BLUR_PARAMS = 0x01E0987E,    // "blur_params_b024bc0" (vec4): blur centre x, y, parameters 1, 2
    DISTORT_PARAMS = 0x60E7D688, // "distort_params_abe1iyj" (vec3): factor, radii x, y
};
}

// The texture units the passes leave their textures on for the world pass.
constexpr uint32_t LIGHT_BUFFER_SAMPLER = 3;
constexpr uint32_t DEPTH_BUFFER_SAMPLER = 4;
