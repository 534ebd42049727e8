#pragma once

// A VTEX texture as a GL texture object, with the sampler state GL holds for
// it: wrap and filter live in the texture object, not in a unit, so the
// cache lives here too and follows the texture wherever it is bound.

#include "renderlib/basetexture.h"

#include <cstdint>

class HWTexture : public BaseTexture
{
public:
    // An empty texture; a header read or a constructor with a size gives it mips.
    explicit HWTexture(std::string name) : BaseTexture(std::move(name)) {}
    // A one-mip texture made in code (render targets, video frames).
    HWTexture(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t type, uint32_t flags,
              std::string name = std::string());
    ~HWTexture() override;

    // Deletes the GL texture.
    void ReleaseTexture() override;
    // Uploads the mips from the reader's data at its position (no data gives
    // storage without contents); the reader is not moved. With smallTextures the largest
    // mip of a power-of-two chain is left out. False, with a log line, when
    // the data is short, the format or type cannot be uploaded, GL reports an
    // error, or nothing was uploaded.
    bool DeserializeTexture(MemoryReader& reader, bool smallTextures);

    uint32_t GetGLId() const { return mGLId; }
    // Whether the uploaded levels form a complete mip chain down to 1x1, the
    // only case in which a mipmapped filter samples anything.
    bool HasCompleteMipChain() const { return mMipChainComplete; }
    uint32_t GetUploadedLevels() const { return mUploadedLevels; }

    // The cached sampler state (GL enums; 0 until set).
    uint32_t mWrapS = 0;
    uint32_t mWrapT = 0;
    uint32_t mMinFilter = 0;
    uint32_t mMagFilter = 0;

private:
    uint32_t mGLId = 0;
    uint32_t mUploadedLevels = 0;
    bool mMipChainComplete = false;
};
