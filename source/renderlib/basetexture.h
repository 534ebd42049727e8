#pragma once

// The VTEX texture format: the magic "VTEX", a header word of bit fields, a
// table of mips (largest first: u16 width, u16 height, u16 pitch, u32 data
// size), then each mip's data in table order. Files come from the data
// folder, patches and downloaded mods, so everything the header claims is
// checked against the format and the bytes present before it is used.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <vector>

class MemoryReader;

namespace PixelFormat
{
enum : uint32_t
{
    DXT1 = 0,
    DXT3 = 1,
    BC3 = 2, // DXT5
    RGBA8 = 4,
    RGB8 = 5,
    BGRA8 = 6,
    A8 = 8,
};
}

namespace TextureType
{
enum : uint32_t
{
    TEXTURE_2D = 1,
    TEXTURE_3D = 2,
    TEXTURE_CUBE = 3,
};
}

// The data size of one mip of the format; false for formats without one.
bool GetMipDataSize(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t& size);
// Block-compressed formats (those of this renderer and of other platforms).
bool IsCompressedFormat(uint32_t pixelFormat);
// The formats this renderer can upload.
bool IsRenderableFormat(uint32_t pixelFormat);

struct MipInfo
{
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    uint16_t mPitch = 0;
    uint32_t mDataSize = 0;
};

class BaseTexture : public PolymorphicBase
{
public:
    static constexpr uint32_t PLATFORM_OPENGL = 0;

    explicit BaseTexture(std::string name) : mName(std::move(name)) {}
    ~BaseTexture() override = default;

    // Frees what the texture holds.
    virtual void ReleaseTexture() { mMips.clear(); }

    // Reads the magic, the header word and the mip table, leaving the reader
    // at the first mip's data. False, with a log line and no mip table, for
    // anything that is not a VTEX header with at least one mip.
    bool DeserializeHeader(MemoryReader& reader, uint32_t userValue);
    // Checks a header against what this renderer can draw and against the
    // bytes available after it: the platform, the format, a 2D type, every
    // mip's size exactly the format's size for its width and height, no side
    // above maxDimension (0: no limit), and all of them present. False with a
    // log line naming the fault.
    bool CheckTexture(uint32_t available, uint32_t maxDimension) const;

    uint32_t Platform() const { return mHeader & 0xF; }
    uint32_t GetPixelFormat() const { return (mHeader >> 4) & 0x1F; }
    uint32_t GetTextureType() const { return (mHeader >> 9) & 0xF; }
    uint32_t NumMips() const { return (mHeader >> 13) & 0x1F; }
    uint32_t GetFlags() const { return (mHeader >> 18) & 0x3; }
    uint32_t GetHeader() const { return mHeader; }
    uint32_t GetUserValue() const { return mUserValue; }
    // Mips of the table (NumMips() of them once a header is read).
    uint32_t GetNumMipRecords() const { return static_cast<uint32_t>(mMips.size()); }
    const MipInfo& GetMip(uint32_t i) const { return mMips[i]; }
    uint32_t GetWidth() const { return mMips.empty() ? 0 : mMips[0].mWidth; }
    uint32_t GetHeight() const { return mMips.empty() ? 0 : mMips[0].mHeight; }
    // The sum of every mip's data size, in 64 bits so a forged table cannot wrap it.
    uint64_t GetTotalDataSize() const;
    const std::string& GetName() const { return mName; }

    static uint32_t MakeHeader(uint32_t pixelFormat, uint32_t type, uint32_t numMips, uint32_t flags)
    {
        return (pixelFormat & 0x1F) << 4 | (type & 0xF) << 9 | (numMips & 0x1F) << 13 | (flags & 0x3) << 18;
    }

protected:
    std::vector<MipInfo> mMips;
    uint32_t mHeader = 0xFFFFFFFFu;
    uint32_t mUserValue = 0;
    std::string mName;
};

// Whether the bytes are a whole texture file this renderer can draw (the
// checks of DeserializeHeader and CheckTexture, logged as they log).
bool IsDrawableTextureFile(const void* data, size_t size, uint32_t maxDimension);
