#pragma once

// The world's ground layers by handle, and the waterfall meshes drawn where
// water meets the world's edge. One per world, on the world entity: the Map
// builds the layers it lists when it finalises and loads the waterfall file;
// scripts create and release layers through the MapLayerManager script
// class. Main thread only.

#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/terraindevice.h"
#include "simlib/component.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>
#include <vector>

struct WaterfallMeshes;

class MapLayerManager : public Component, public ResourceManager<MapLayerRenderData>, public MapLayerSource
{
public:
    static constexpr const char* kWaterfallFile = "levels/models/waterfalls.bin";

    MapLayerManager();
    // Releases the waterfall buffers, then every layer still held.
    ~MapLayerManager() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "MapLayerManager"; }
    const char* GetTypeName() const override { return "MapLayer"; }
    // Takes the game's renderer and raw-file manager from the entity's simulation.
    void OnAddedToEntity() override;
    // The services directly (tests, or a world without a simulation): the
    // device is not owned; null for either is none.
    void Attach(TerrainDevice* device, RawFileManager* files);

    // A new layer of the tile type with one reference; its visited-as-own
    // flag is clear. INVALID_RESOURCE_HANDLE without a device.
    ResourceHandle CreateRenderLayer(uint8_t tileType, const char* maskAtlasFile, const char* maskTexture,
                                     const char* noiseTexture);
    // One reference less; the last destroys the layer and its cells. The
    // waterfall buffers are not the layer's and stay. A handle of nothing is
    // ignored.
    void ReleaseRenderLayer(ResourceHandle handle);
    // Builds each listed layer over the grid; unknown handles are skipped.
    void BuildLayers(const TileGrid& grid, const std::vector<ResourceHandle>& layers, const MapLayerOrder* order);
    // The layer of a live handle, or null.
    MapLayerRenderData* GetLayer(ResourceHandle handle) const override
    {
        return IsValid(handle) ? GetResource(handle) : nullptr;
    }

    // Loads the waterfall file through the raw-file manager, replaces the
    // waterfall buffers with its meshes and releases the file. A file that
    // is missing or fails its checks is logged and leaves no waterfalls.
    bool LoadWaterfalls();
    // One buffer per mesh (stride 20), replacing the buffers made before.
    void CreateWaterfallVBs(const WaterfallMeshes& meshes);
    const std::vector<ResourceHandle>& GetWaterfallVBHandles() const override { return mWaterfallVBHandles; }

private:
    void ReleaseWaterfallVBs();

    TerrainDevice* mDevice = nullptr;
    RawFileManager* mFiles = nullptr;
    // The device over the game's renderer, when this manager made it.
    std::unique_ptr<TerrainDevice> mOwnedDevice;
    std::vector<ResourceHandle> mWaterfallVBHandles;
};
