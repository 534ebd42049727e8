#pragma once

// What the ground's renderers read of the world's layer manager: its layers
// by handle and its waterfall buffers by kind. The game's MapLayerManager
// answers; tests hand their own layers over.

#include "systemlib/resourcemanager.h"

#include <vector>

class MapLayerRenderData;

class MapLayerSource
{
public:
    virtual ~MapLayerSource() = default;
    // The layer of a live handle, or null.
    virtual MapLayerRenderData* GetLayer(ResourceHandle handle) const = 0;
    // By waterfall kind, its vertex buffer (20-byte vertices).
    virtual const std::vector<ResourceHandle>& GetWaterfallVBHandles() const = 0;
};
