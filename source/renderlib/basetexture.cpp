/*
 * Parses a texture header and proves its claims before the pixel data is used. DeserializeHeader
 * fills the header word and mip table and leaves the reader at the first mip's bytes; CheckTexture
 * then compares that table with the sizes GetMipDataSize computes and with the byte count the
 * caller passes. IsDrawableTextureFile runs both on a throwaway texture, without any GL call. The
 * format helpers are plain functions of the format number and share no state.
 */
#include "renderlib/basetexture.h"

#include "systemlib/logger.h"
#include "util/datastream.h"

// On false, size is left as the caller set it, so callers start it at 0.
bool GetMipDataSize(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t& size)
{
    // Block formats store whole 4x4 blocks, so sides round up: 5x3 takes 2 x 1 blocks, which is 16
    // bytes at 8 bytes a block. The 64-bit product keeps large sides from wrapping.
    const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
    const uint64_t texels = uint64_t(width) * height;
    uint64_t bytes;
    switch (pixelFormat)
    {
    case 0:
        bytes = blocks * 8;
        break;
    case 1:
    case 2:
        bytes = blocks * 16;
        break;
    case 4:
    case 6:
        bytes = texels * 4;
        break;
    case 5:
        bytes = texels * 3;
        break;
    case 8:
        bytes = texels;
        break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
        // Four bits a texel, counted from the texels without rounding up to blocks.
        bytes = texels / 2;
        break;
    case 13:
    case 15:
        bytes = texels / 4;
        break;
    default:
        return false;
    }
    // Widths and heights are 16-bit, so every size fits in 32 bits.
    size = static_cast<uint32_t>(bytes);
    return true;
}

bool IsCompressedFormat(uint32_t pixelFormat)
{
    // Numbers 3 and 7 belong to neither group, and GetMipDataSize has no size for them.
    return pixelFormat <= 2 || (pixelFormat >= 9 && pixelFormat <= 15);
}

bool IsRenderableFormat(uint32_t pixelFormat)
{
    // This list must match the formats GLFormatOf maps in hwtexture.cpp, or a texture could pass
    // CheckTexture and then be refused at upload. Each entry also needs a size in GetMipDataSize.
    switch (pixelFormat)
    {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
        return true;
    default:
        return false;
    }
}

bool BaseTexture::DeserializeHeader(MemoryReader& reader, uint32_t userValue)
{
    // Stored before any check, so it is set even when the read fails.
    mUserValue = userValue;
    static const char kMagic[4] = {'V', 'T', 'E', 'X'};
    for (char expected : kMagic)
    {
        uint8_t byte = 0;
        if (!reader.ReadU8(byte) || byte != static_cast<uint8_t>(expected))
        {
            LogMessage(LOG_INFO, LOG_GENERAL, "%s - %s is not a valid Vorn texture.", mName.c_str(), "file");
            return false;
        }
    }
    uint32_t header = 0;
    if (!reader.ReadU32(header))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the texture header is cut short", mName.c_str());
        return false;
    }
    mMips.clear();
    mHeader = header;
    // The count is a 5-bit field, so the resize below never makes more than 31 entries, whatever
    // the file claims.
    const uint32_t numMips = NumMips();
    if (numMips == 0)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the texture has no mips", mName.c_str());
        return false;
    }
    mMips.resize(numMips);
    // Each record takes 2 + 2 + 2 + 4 = 10 bytes, so 9 mips occupy 90. Failure is tested once
    // after the loop, and a short table is then dropped whole so that no half-read entry can be
    // used.
    for (MipInfo& mip : mMips)
        reader.ReadU16(mip.mWidth).ReadU16(mip.mHeight).ReadU16(mip.mPitch).ReadU32(mip.mDataSize);
    if (reader.HasFailed())
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the mip table of %u mips is cut short", mName.c_str(), numMips);
        mMips.clear();
        return false;
    }
    return true;
}

uint64_t BaseTexture::GetTotalDataSize() const
{
    uint64_t total = 0;
    for (const MipInfo& mip : mMips)
        total += mip.mDataSize;
    return total;
}

// The format is checked before the mip loop because the loop ignores GetMipDataSize's result and
// relies on the format having a size. The argument available must count the bytes after the mip
// table, not the whole file.
bool BaseTexture::CheckTexture(uint32_t available, uint32_t maxDimension) const
{
    const char* name = mName.c_str();
    if (mMips.empty())
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the texture has no mips", name);
        return false;
    }
    if (Platform() != PLATFORM_OPENGL)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the texture is for platform %u, not OpenGL", name, Platform());
        return false;
    }
    if (!IsRenderableFormat(GetPixelFormat()))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: pixel format %u cannot be drawn here", name, GetPixelFormat());
        return false;
    }
    switch (GetTextureType())
    {
    case TextureType::TEXTURE_2D:
        break;
    case TextureType::TEXTURE_3D:
        LogMessage(LOG_ERROR, LOG_GENERAL,
                   "%s - %s: The engine doesn't currently support 3D textures. Did you mean to use a 2D texture?",
                   "renderlib/BaseTexture", name);
        return false;
    case TextureType::TEXTURE_CUBE:
        // The format names no faces, so a cube map cannot be uploaded.
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: cube-map textures are not supported", name);
        return false;
    default:
        LogMessage(LOG_ERROR, LOG_GENERAL,
                   "%s - %s: Could not determine the type of this texture. Should likely be 2D. Try re-exporting "
                   "the texture in the correct format.",
                   "renderlib/BaseTexture", name);
        return false;
    }
    for (uint32_t i = 0; i < mMips.size(); ++i)
    {
        const MipInfo& mip = mMips[i];
        uint32_t expected = 0;
        GetMipDataSize(GetPixelFormat(), mip.mWidth, mip.mHeight, expected);
        // A 256x256 DXT1 mip must claim 64 x 64 x 8 = 32768 bytes. Zero sides need their own test,
        // since a 0x0 mip claiming 0 bytes would match the expected size.
        if (mip.mWidth == 0 || mip.mHeight == 0 || mip.mDataSize != expected)
        {
            LogMessage(LOG_ERROR, LOG_RENDER, "%s: mip %u (%ux%u) claims %u bytes where pixel format %u takes %u", name,
                       i, mip.mWidth, mip.mHeight, mip.mDataSize, GetPixelFormat(), expected);
            return false;
        }
        // Every mip is measured, because nothing here requires the table to shrink from one entry
        // to the next.
        if (maxDimension && (mip.mWidth > maxDimension || mip.mHeight > maxDimension))
        {
            LogMessage(LOG_ERROR, LOG_RENDER, "%s: mip %u is %ux%u, above the largest texture of %u", name, i,
                       mip.mWidth, mip.mHeight, maxDimension);
            return false;
        }
    }
    const uint64_t total = GetTotalDataSize();
    if (total > available)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "%s: the mips need %llu bytes but only %u follow the header", name,
                   static_cast<unsigned long long>(total), available);
        return false;
    }
    return true;
}

bool IsDrawableTextureFile(const void* data, size_t size, uint32_t maxDimension)
{
    // Tested before the cast below, which would otherwise cut 4294967306 down to 10 and check the
    // wrong length.
    if (size > UINT32_MAX)
        return false;
    MemoryReader reader(static_cast<uint32_t>(size), data);
    BaseTexture texture("check");
    // The order matters: GetRemaining counts only mip data once DeserializeHeader has consumed the
    // table, and && skips the second check when the header is bad.
    return texture.DeserializeHeader(reader, 0) && texture.CheckTexture(reader.GetRemaining(), maxDimension);
}
