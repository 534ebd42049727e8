/*
 * Builds and frees an off-screen render target from a colour texture, depth and stencil storage
 * and the target that joins them. Create calls Release first, so it can run again after the back
 * buffer changes size.
 */
#include "renderlib/passes/primaryrendertarget.h"

#include "renderlib/rendermanagers.h"

bool PrimaryRenderTarget::Create(Renderer& renderer)
{
    if (!renderer.GetTextureManager())
        return true;
    Release(renderer);
    const uint32_t width = renderer.GetBackBufferWidth(), height = renderer.GetBackBufferHeight();
    HWTexture* colour = new HWTexture(width, height, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "PrimaryRT");
    // False is possible only inside a frame; outside one the work is queued. No manager holds the
    // texture yet, so a failure deletes it directly.
    if (!renderer.InitializeTexture(colour, 0, nullptr))
    {
        delete colour;
        return false;
    }
    mColourTexture = renderer.GetTextureManager()->Add(colour);
    mDepthBuffer = renderer.CreateRenderBuffer(RENDER_BUFFER_DEPTH | RENDER_BUFFER_STENCIL, width, height);
    if (mDepthBuffer == 0xFFFFFFFFu)
    {
        mDepthBuffer = renderer.CreateRenderBuffer(RENDER_BUFFER_DEPTH, width, height);
        mStencilBuffer = renderer.CreateRenderBuffer(RENDER_BUFFER_STENCIL, width, height);
    }
    else
        mStencilBuffer = mDepthBuffer;
    mTarget = renderer.CreateRenderTarget(mColourTexture, mDepthBuffer, mStencilBuffer);
    return true;
}

void PrimaryRenderTarget::Release(Renderer& renderer)
{
    // The target goes before the texture and buffers it refers to.
    if (mTarget != INVALID_RESOURCE_HANDLE)
        renderer.GetRenderTargetManager()->Unload(mTarget);
    if (mColourTexture != INVALID_RESOURCE_HANDLE)
        renderer.GetTextureManager()->Unload(mColourTexture);
    // The combined buffer serves as both: it is deleted once.
    if (mStencilBuffer != mDepthBuffer)
        renderer.DeleteRenderBuffer(mStencilBuffer);
    renderer.DeleteRenderBuffer(mDepthBuffer);
    // Cleared handles make a repeated Release skip both Unload calls.
    mTarget = mColourTexture = INVALID_RESOURCE_HANDLE;
    mDepthBuffer = mStencilBuffer = 0xFFFFFFFFu;
}
