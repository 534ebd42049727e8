/*
 * Owns just the framebuffer name: nothing is attached here, and the destructor leaves the colour
 * texture and the depth and stencil buffers alone.
 */
#include "renderlib/OpenGL/rendertarget.h"

#include "renderlib/OpenGL/glapi.h"

RenderTarget::RenderTarget(ResourceHandle colourTexture, uint32_t depthBuffer, uint32_t stencilBuffer)
    : mColourTexture(colourTexture), mDepthBuffer(depthBuffer), mStencilBuffer(stencilBuffer)
{
    gl.GenFramebuffers(1, &mFrameBuffer);
}

RenderTarget::~RenderTarget()
{
    if (mFrameBuffer != 0)
        gl.DeleteFramebuffers(1, &mFrameBuffer);
}
