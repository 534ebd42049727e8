#include "renderlib/framereadback.h"

#include "renderlib/OpenGL/glapi.h"

bool ReadBackBufferPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t* rgba)
{
    if (!gl.ReadPixels || !gl.BindFramebuffer || width == 0 || height == 0 || !rgba)
        return false;
    // GL ES 2.0 reads only: the window's own framebuffer, tightly packed rows.
    while (gl.GetError() != GL_NO_ERROR)
    {
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return gl.GetError() == GL_NO_ERROR;
}
