#include "renderlib/framereadback.h"

#include "renderlib/OpenGL/glapi.h"

bool IsBackBufferReadBlueFirst()
{
    if (!gl.GetIntegerv || !gl.BindFramebuffer)
        return false;
    // Besides RGBA, which every driver reads, the driver names the one
    // format it reads best: the back buffer's own when that is blue first.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint format = 0, type = 0;
    gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    return format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE;
}

bool ReadBackBufferPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool blueFirst, uint8_t* pixels)
{
    if (!gl.ReadPixels || !gl.BindFramebuffer || width == 0 || height == 0 || !pixels)
        return false;
    // GL ES 2.0 reads only: the window's own framebuffer, tightly packed rows.
    while (gl.GetError() != GL_NO_ERROR)
    {
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), blueFirst ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return gl.GetError() == GL_NO_ERROR;
}
