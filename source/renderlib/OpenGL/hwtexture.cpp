/*
 * Turns a mip table and the bytes behind it into a GL texture object. The table comes either from
 * a header read by the base class or from the sized constructor, and neither touches GL; the
 * object is first generated in DeserializeTexture. That method validates, uploads level by level,
 * then sets the filters from whether the uploaded chain reached 1x1. ReleaseTexture undoes the GL
 * side and is shared by the destructor and the failed upload. The GL calls need a current context.
 */
#include "renderlib/OpenGL/hwtexture.h"

#include "renderlib/OpenGL/glapi.h"

#include "systemlib/logger.h"
#include "util/datastream.h"

namespace
{
// The GL format of an uploadable pixel format, or 0.
GLenum GLFormatOf(uint32_t pixelFormat)
{
    switch (pixelFormat)
    {
    case PixelFormat::DXT1:
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case PixelFormat::DXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case PixelFormat::BC3:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    case PixelFormat::RGBA8:
        return GL_RGBA;
    case PixelFormat::RGB8:
        return GL_RGB;
    case PixelFormat::BGRA8:
        return GL_BGRA_EXT;
    case PixelFormat::A8:
        return GL_ALPHA;
    default:
        return 0;
    }
}

bool IsPowerOfTwo(uint32_t v)
{
    // v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero would
    // pass that test, so it is excluded first.
    return v && (v & (v - 1)) == 0;
}

uint32_t Halved(uint32_t size, uint32_t times)
{
    // The shift stays below 32 because a header holds at most 31 mips. A side that reaches 0 is
    // held at 1, as GL sizes its levels: 16 halved 5 times gives 1.
    size >>= times;
    return size ? size : 1;
}
} // namespace

HWTexture::HWTexture(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t type, uint32_t flags,
                     std::string name)
    : BaseTexture(std::move(name))
{
    // MakeHeader leaves the platform bits at 0, which is PLATFORM_OPENGL, so DeserializeTexture
    // accepts the result. A 2D RGBA8 texture without flags gets 64 + 512 + 8192 = 8768.
    mHeader = MakeHeader(pixelFormat, type, 1, flags);
    MipInfo mip;
    // Sides are stored in 16 bits, so callers must keep them at 65535 or below.
    mip.mWidth = static_cast<uint16_t>(width);
    mip.mHeight = static_cast<uint16_t>(height);
    GetMipDataSize(pixelFormat, width, height, mip.mDataSize);
    mMips.push_back(mip);
}

HWTexture::~HWTexture()
{
    ReleaseTexture();
}

// Unlike the base version this keeps mMips, so the texture can be uploaded again afterwards.
// Calling it twice is harmless, since the id is zeroed after the delete.
void HWTexture::ReleaseTexture()
{
    if (mGLId != 0)
    {
        gl.DeleteTextures(1, &mGLId);
        mGLId = 0;
    }
    mUploadedLevels = 0;
    mMipChainComplete = false;
    mWrapS = mWrapT = mMinFilter = mMagFilter = 0;
}

bool HWTexture::DeserializeTexture(MemoryReader& reader, bool smallTextures)
{
    const char* name = GetName().c_str();
    const uint32_t numMips = static_cast<uint32_t>(mMips.size());
    const GLenum format = GLFormatOf(GetPixelFormat());
    const bool compressed = IsCompressedFormat(GetPixelFormat());
    const bool hasData = reader.GetData() != nullptr && reader.GetSize() != 0;
    // The table must agree with the header's own mip count; an empty table, as a failed header
    // read leaves, stops here too.
    if (Platform() != PLATFORM_OPENGL || numMips == 0 || numMips != NumMips() || format == 0 ||
        GetTextureType() != TextureType::TEXTURE_2D)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: platform %u, pixel format %u, type %u and %u mips cannot be uploaded",
                   name, Platform(), GetPixelFormat(), GetTextureType(), numMips);
        return false;
    }
    // Each level is read from the reader's data; it must all be there.
    if (hasData && GetTotalDataSize() > reader.GetRemaining())
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: %llu bytes of mips but %u given", name,
                   static_cast<unsigned long long>(GetTotalDataSize()), reader.GetRemaining());
        return false;
    }
    // Only uncompressed formats get past here without data; their null cursor makes TexImage2D
    // allocate storage with undefined contents.
    if (compressed && !hasData)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: a compressed texture needs its data", name);
        return false;
    }

    // An existing id is reused, so a repeated upload replaces the contents while users of the id
    // keep a valid one.
    if (mGLId == 0)
        gl.GenTextures(1, &mGLId);
    const MipInfo& top = mMips[0];
    const uint8_t* cursor = hasData ? reader.GetData() + reader.GetPosition() : nullptr;
    uint32_t skip = 0;
    // At least one level must remain, hence numMips > 1. A 1024x512 chain then starts at 512x256,
    // and the cursor has to pass the top mip's bytes to stay in step with the table.
    if (smallTextures && numMips > 1 && IsPowerOfTwo(top.mWidth) && IsPowerOfTwo(top.mHeight))
    {
        skip = 1;
        if (cursor)
            cursor += top.mDataSize;
    }
    // This is only logged; the upload still goes ahead.
    if (compressed && numMips > 1 && (!IsPowerOfTwo(top.mWidth) || !IsPowerOfTwo(top.mHeight)))
        LogMessage(LOG_ERROR, LOG_RENDER, "%s is %ux%u but compressed textures must have power of 2 dimensions.", name,
                   top.mWidth, top.mHeight);

    gl.BindTexture(GL_TEXTURE_2D, mGLId);
    const MipInfo& base = mMips[skip];
    bool complete = true;
    for (uint32_t i = skip; i < numMips; ++i)
    {
        const MipInfo& mip = mMips[i];
        // GL levels count from 0 even when the top mip was skipped.
        const GLint level = static_cast<GLint>(i - skip);
        if (compressed)
            gl.CompressedTexImage2D(GL_TEXTURE_2D, level, format, mip.mWidth, mip.mHeight, 0,
                                    static_cast<GLsizei>(mip.mDataSize), cursor);
        else
            gl.TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format), mip.mWidth, mip.mHeight, 0, format,
                          GL_UNSIGNED_BYTE, cursor);
        if (cursor)
            cursor += mip.mDataSize;
        // Sizes are compared with the first uploaded level, not the table's top. From a 64x16
        // base, level 5 must be 2x1.
        complete = complete && mip.mWidth == Halved(base.mWidth, level) && mip.mHeight == Halved(base.mHeight, level);
    }
    mUploadedLevels = numMips - skip;
    const MipInfo& last = mMips[numMips - 1];
    // A single level never counts as a chain, so it gets the plain linear filter.
    mMipChainComplete = mUploadedLevels > 1 && complete && last.mWidth == 1 && last.mHeight == 1;

    // A mipmapped filter on a chain that stops short of 1x1 samples black.
    mMinFilter = mMipChainComplete ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    mMagFilter = GL_LINEAR;
    mWrapS = mWrapT = GL_CLAMP_TO_EDGE;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(mMinFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mMagFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(mWrapS));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(mWrapT));

    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "ERROR: HWTexture::DeserializeTexture failed on %s. glGetError returned 0x%x",
                   name, error);
        LogMessage(LOG_ERROR, LOG_RENDER, "%dx%d format: 0x%x mips: %d", top.mWidth, top.mHeight, format, numMips);
        // Releasing also resets the level count and the cached sampler state, so nothing describes
        // an object that is gone.
        ReleaseTexture();
        return false;
    }
    return true;
}
