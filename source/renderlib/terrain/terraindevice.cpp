/*
 * Passes the terrain's texture lookups and vertex buffer requests straight to the renderer and its
 * managers, keeping no record of the handles, so releasing buffers stays with the caller.
 */
#include "renderlib/terrain/terraindevice.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"

ResourceHandle RendererTerrainDevice::FindTexture(const char* name)
{
    return mRenderer.GetTextureManager()->Find(name);
}

ResourceHandle RendererTerrainDevice::CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data)
{
    return mRenderer.CreateVertexBuffer(BUFFER_STATIC, count, stride, data);
}

void RendererTerrainDevice::ReleaseVertexBuffer(ResourceHandle handle)
{
    mRenderer.GetVertexBufferManager()->Unload(handle);
}
