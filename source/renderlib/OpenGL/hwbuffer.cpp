/*
 * Sends a buffer's contents to GL under a name that the first upload creates and later uploads
 * reuse, until the destructor deletes it.
 */
#include "renderlib/OpenGL/hwbuffer.h"

#include "renderlib/OpenGL/glapi.h"

#include "systemlib/logger.h"

HWBuffer::~HWBuffer()
{
    // A buffer that never got a name makes no GL call here, so it may outlive the table.
    if (mGLId != 0)
        gl.DeleteBuffers(1, &mGLId);
}

bool HWBuffer::Upload(const void* data)
{
    GLenum usage;
    switch (mType)
    {
    case 9:
        usage = GL_STATIC_DRAW;
        break;
    case 10:
        usage = GL_STREAM_DRAW;
        break;
    case 12:
        usage = GL_DYNAMIC_DRAW;
        break;
    default:
        // Sending an invalid usage would only leave a GL error behind.
        LogMessage(LOG_ERROR, LOG_RENDER, "Break at: %s - buffer type %u names no usage", "renderlib/OpenGL/HWBuffer",
                   mType);
        return false;
    }
    const uint64_t bytes = GetByteSize();
    // Tested before the cast and before a name is created: 0x7FFFFFFF bytes pass, one more is
    // refused.
    if (bytes > 0x7FFFFFFFu)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "A buffer of %u x %u bytes is too large", mNumElements, mStride);
        return false;
    }
    if (mGLId == 0)
        gl.GenBuffers(1, &mGLId);
    gl.BindBuffer(GetTarget(), mGLId);
    gl.BufferData(GetTarget(), static_cast<GLsizeiptr>(bytes), data, usage);
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "GLError: 0x%x uploading a buffer of %llu bytes", error,
                   static_cast<unsigned long long>(bytes));
        // The name is kept, so a later upload can reuse it and the destructor still deletes it.
        return false;
    }
    return true;
}

bool HWBuffer::Refill(uint32_t numElements, const void* data)
{
    // Upload takes no count, so the new one is stored first; it stays even when the upload fails.
    mNumElements = numElements;
    return Upload(data);
}

uint32_t VertexBuffer::GetTarget() const
{
    return GL_ARRAY_BUFFER;
}
