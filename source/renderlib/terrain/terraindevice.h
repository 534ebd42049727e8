#pragma once

// What the ground's meshes need of the renderer: the loaded textures by name
// and static vertex buffers. The game's renderer answers through
// RendererTerrainDevice; a run without a renderer through NullTerrainDevice
// (null/); tests record what is handed over. Main thread only.

#include "systemlib/resourcemanager.h"

#include <cstdint>

class Renderer;

class TerrainDevice
{
public:
    virtual ~TerrainDevice() = default;
    // The handle of a loaded texture of that name, without taking a
    // reference; INVALID_RESOURCE_HANDLE when none is loaded under it.
    virtual ResourceHandle FindTexture(const char* name) = 0;
    // A static vertex buffer of count vertices of stride bytes, copied from
    // data; INVALID_RESOURCE_HANDLE when it cannot be made.
    virtual ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) = 0;
    virtual void ReleaseVertexBuffer(ResourceHandle handle) = 0;
};

class RendererTerrainDevice : public TerrainDevice
{
public:
    explicit RendererTerrainDevice(Renderer& renderer) : mRenderer(renderer) {}
    ResourceHandle FindTexture(const char* name) override;
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) override;
    void ReleaseVertexBuffer(ResourceHandle handle) override;

private:
    Renderer& mRenderer;
};
