#pragma once

// A GL buffer object of a fixed number of elements of a fixed stride.

#include "systemlib/polymorphicbase.h"

#include <cstdint>

class HWBuffer : public PolymorphicBase
{
public:
    // type: 9 static, 10 stream, 12 dynamic usage. No GL object yet.
    HWBuffer(uint32_t type, uint32_t numElements, uint32_t stride)
        : mNumElements(numElements), mStride(stride), mType(type)
    {
    }
    ~HWBuffer() override;

    // Creates the GL buffer and fills it with numElements x stride bytes of
    // data (none: storage only); the buffer stays bound to its target. False
    // when GL reports an error or the type names no usage.
    virtual bool Upload(const void* data);
    // New contents of numElements elements (the GL storage orphaned and made
    // anew), the buffer left bound; false as for Upload.
    bool Refill(uint32_t numElements, const void* data);
    virtual uint32_t GetTarget() const = 0;

    uint32_t NumElements() const { return mNumElements; }
    uint32_t GetStride() const { return mStride; }
    uint32_t GetType() const { return mType; }
    uint32_t GetGLId() const { return mGLId; }
    uint64_t GetByteSize() const { return uint64_t(mNumElements) * mStride; }

private:
    uint32_t mNumElements;
    uint32_t mStride;
    uint32_t mGLId = 0;
    uint32_t mType;
};

class VertexBuffer : public HWBuffer
{
public:
    using HWBuffer::HWBuffer;
    uint32_t GetTarget() const override;
};
