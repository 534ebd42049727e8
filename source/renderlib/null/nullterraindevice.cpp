/*
 * Hands out buffer handles by counting up and tallies live buffers and bytes, without reading the
 * vertex data.
 */
#include "renderlib/null/nullterraindevice.h"

ResourceHandle NullTerrainDevice::CreateVertexBuffer(uint32_t count, uint32_t stride, const void*)
{
    ++mLive;
    // Widened before multiplying, so a product past 32 bits is kept whole. A release does not
    // lower this total.
    mBytes += uint64_t(count) * stride;
    // Handles wrap before reaching the invalid one.
    const ResourceHandle handle = mNext;
    mNext = mNext + 1 == INVALID_RESOURCE_HANDLE ? 0 : mNext + 1;
    return handle;
}

void NullTerrainDevice::ReleaseVertexBuffer(ResourceHandle handle)
{
    // The count stops at 0 rather than wrapping.
    if (handle != INVALID_RESOURCE_HANDLE && mLive > 0)
        --mLive;
}
