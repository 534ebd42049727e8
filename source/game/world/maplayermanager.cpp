/*
 * Keeps ground layers by reference-counted handle and a separate list of waterfall vertex buffers,
 * both made through one terrain device. OnAddedToEntity or Attach must supply that device first;
 * without it no layer or buffer is made. BuildLayers then fills the layers, while LoadWaterfalls
 * reads its file and replaces the whole buffer list.
 */
#include "game/world/maplayermanager.h"

#include "game/components/componentcontext.h"
#include "renderlib/null/nullterraindevice.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/terrain/waterfallmeshes.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

MapLayerManager::MapLayerManager() = default;

MapLayerManager::~MapLayerManager()
{
    // Must run in the destructor's body: mOwnedDevice is destroyed after it, and the buffers go
    // back through that device.
    ReleaseWaterfallVBs();
    // Layers still held are released here, while their device still exists,
    // rather than reported as orphans by the manager base.
    for (ResourceHandle h = 0; h < mResources.size(); ++h)
    {
        ResourceRecord& rec = mResources[h];
        // Slots of layers already unloaded are null. The others are deleted however many
        // references remain.
        if (rec.mResource)
        {
            delete rec.mResource;
            rec.mResource = nullptr;
            rec.mRefCount = 0;
        }
    }
}

::ComponentID MapLayerManager::ComponentID()
{
    return MakeComponentID("MapLayerManager");
}

void MapLayerManager::OnAddedToEntity()
{
    // The game's services, reached through the entity's simulation once.
    GameRenderer* renderer = GetComponentRenderer(*this);
    const SimHost* sim = GetComponentHost(*this);
    SimOwner* game = sim ? sim->GetOwner() : nullptr;
    // Without a renderer a null device stands in, so mDevice is set either way and layers can
    // still be created.
    if (renderer)
        mOwnedDevice = std::make_unique<RendererTerrainDevice>(*renderer);
    else
        mOwnedDevice = std::make_unique<NullTerrainDevice>();
    Attach(mOwnedDevice.get(), game ? game->GetFileResourceManager() : nullptr);
}

// Call it before making layers or buffers: nothing made earlier is moved over, and
// ReleaseWaterfallVBs hands the old handles to whichever device is current.
void MapLayerManager::Attach(TerrainDevice* device, RawFileManager* files)
{
    mDevice = device;
    mFiles = files;
}

ResourceHandle MapLayerManager::CreateRenderLayer(uint8_t tileType, const char* maskAtlasFile, const char* maskTexture,
                                                  const char* noiseTexture)
{
    if (!mDevice)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "MapLayerManager: no renderer to make a layer with");
        return INVALID_RESOURCE_HANDLE;
    }
    return Add(new MapLayerRenderData(*mDevice, mFiles, tileType, maskAtlasFile, maskTexture, noiseTexture, false));
}

void MapLayerManager::ReleaseRenderLayer(ResourceHandle handle)
{
    if (!IsValid(handle))
    {
        LogMessage(LOG_WARNING, LOG_RENDER, "MapLayerManager: no layer %u to release", handle);
        return;
    }
    // Only the layer goes: the waterfall buffers belong to the manager and
    // go with it or with the next waterfall load.
    Unload(handle);
}

void MapLayerManager::BuildLayers(const TileGrid& grid, const std::vector<ResourceHandle>& layers,
                                  const MapLayerOrder* order)
{
    for (ResourceHandle handle : layers)
        if (MapLayerRenderData* layer = GetLayer(handle))
            layer->Build(grid, order);
}

bool MapLayerManager::LoadWaterfalls()
{
    // The old buffers go first, so every failure below leaves an empty list. True means the file
    // was read well; without a device there are still no buffers.
    ReleaseWaterfallVBs();
    if (!mFiles)
        return false;
    const ResourceHandle file = mFiles->Load(kWaterfallFile);
    if (file == INVALID_RESOURCE_HANDLE)
        return false;
    const FileResource* data = mFiles->GetResource(file);
    WaterfallMeshes meshes;
    const bool good = meshes.Read(reinterpret_cast<const uint8_t*>(data->GetData()), data->GetSize());
    if (good)
        CreateWaterfallVBs(meshes);
    // Reached for good and bad files alike, and only after the buffers have been made from the
    // meshes.
    mFiles->Unload(file);
    return good;
}

// A buffer's place in the list is its mesh's index: meshes of 12, 0 and 6 vertices give a handle,
// INVALID_RESOURCE_HANDLE and a handle.
void MapLayerManager::CreateWaterfallVBs(const WaterfallMeshes& meshes)
{
    ReleaseWaterfallVBs();
    if (!mDevice)
        return;
    for (const WaterfallMesh& mesh : meshes.mMeshes)
    {
        // A kind without vertices keeps its place with no buffer.
        if (mesh.mNumVertices == 0)
        {
            mWaterfallVBHandles.push_back(INVALID_RESOURCE_HANDLE);
            continue;
        }
        mWaterfallVBHandles.push_back(
            mDevice->CreateVertexBuffer(mesh.mNumVertices, WaterfallMeshes::kVertexBytes, mesh.mVertices));
        if (mWaterfallVBHandles.back() == INVALID_RESOURCE_HANDLE)
            AssertFailed("mWaterfallVBHandles.back() != INVALID_RESOURCE_HANDLE", __LINE__, __FILE__);
    }
}

// Skips the places of empty meshes. Clearing the list makes a second call harmless.
void MapLayerManager::ReleaseWaterfallVBs()
{
    if (mDevice)
        for (ResourceHandle handle : mWaterfallVBHandles)
            if (handle != INVALID_RESOURCE_HANDLE)
                mDevice->ReleaseVertexBuffer(handle);
    mWaterfallVBHandles.clear();
}
