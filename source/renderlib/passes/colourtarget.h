#pragma once

// The screen-sized colour targets of the depth and light passes: an RGBA
// texture and a render target drawing into it, with no depth or stencil
// buffer. Internal to the renderer library.

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"

#include <cstdint>

// Makes the texture and its target; false, with both left as they were,
// when the texture cannot be made.
inline bool MakeColourTarget(GameRenderer& renderer, uint32_t width, uint32_t height, const char* name,
                             ResourceHandle& texture, ResourceHandle& target)
{
    HWTexture* made = new HWTexture(width, height, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, name);
    if (!renderer.InitializeTexture(made, 0, nullptr))
    {
        delete made;
        return false;
    }
    texture = renderer.GetTextureManager()->Add(made);
    target = renderer.CreateRenderTarget(texture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    return true;
}

// Unloads the target and its texture; both handles become invalid.
inline void ReleaseColourTarget(GameRenderer& renderer, ResourceHandle& texture, ResourceHandle& target)
{
    renderer.GetRenderTargetManager()->Unload(target);
    renderer.GetTextureManager()->Unload(texture);
    target = texture = INVALID_RESOURCE_HANDLE;
}
