#pragma once

// A framebuffer object drawing into a colour texture, with optional depth
// and stencil render buffers. What is attached is remembered, so binding
// the same target again attaches nothing.

#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>

class RenderTarget : public PolymorphicBase
{
public:
    static constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;

    // Generates the framebuffer.
    RenderTarget(ResourceHandle colourTexture, uint32_t depthBuffer, uint32_t stencilBuffer);
    ~RenderTarget() override;

    uint32_t mFrameBuffer = 0;
    uint32_t mAttachedColour = 0;
    uint32_t mAttachedDepth = 0;
    uint32_t mAttachedStencil = 0;
    ResourceHandle mColourTexture;
    uint32_t mDepthBuffer;
    uint32_t mStencilBuffer;
};
