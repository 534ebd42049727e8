#pragma once

// The terrain's device for a run without a renderer: no texture is loaded,
// and every vertex buffer is accepted under a handle of its own and
// forgotten (only its size is counted).

#include "renderlib/terrain/terraindevice.h"

class NullTerrainDevice : public TerrainDevice
{
public:
    ResourceHandle FindTexture(const char*) override { return INVALID_RESOURCE_HANDLE; }
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) override;
    void ReleaseVertexBuffer(ResourceHandle handle) override;

    uint64_t GetLiveBuffers() const { return mLive; }
    uint64_t GetBytesHandedOver() const { return mBytes; }

private:
    ResourceHandle mNext = 0;
    uint64_t mLive = 0;
    uint64_t mBytes = 0;
};
