#pragma once

// The render target the world's "Normal" pass draws into: a colour texture
// "PrimaryRT" the size of the back buffer with a depth and a stencil buffer
// (one combined buffer when GL offers it, else one of each).

#include "renderlib/renderer.h"

#include <cstdint>

struct PrimaryRenderTarget
{
    ResourceHandle mColourTexture = INVALID_RESOURCE_HANDLE;
    uint32_t mDepthBuffer = 0xFFFFFFFFu;
    uint32_t mStencilBuffer = 0xFFFFFFFFu;
    ResourceHandle mTarget = INVALID_RESOURCE_HANDLE;

    // Releases what there is, then makes the target at the back buffer's
    // size; false (nothing kept) when the colour texture cannot be made.
    // True at once, making nothing, when the renderer has no managers.
    bool Create(Renderer& renderer);
    void Release(Renderer& renderer);
};
