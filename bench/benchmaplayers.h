#pragma once

// What the ground benchmarks share: a mask atlas of 48 strips and a layer
// source over layers the benchmark owns.
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
// The 48 mask elements side by side, named as the mesher asks for them;
// texture names the atlas's own texture file, or none.
inline std::string MaskAtlas(const char* texture = nullptr)
{
    std::string xml = "<Atlas>";
    if (texture)
        xml += std::string("<Texture filename=\"") + texture + "\"/>";
    xml += "<Elements>";
    for (int k = 0; k < 48; ++k)
    {
        char element[160];
        snprintf(element, sizeof(element), "<Element name=\"%d\" u1=\"%g\" v1=\"0\" u2=\"%g\" v2=\"1\"/>",
                 k < 16 ? k + 1 : k + 2, k / 48.0, (k + 1) / 48.0);
        xml += element;
    }
    return xml + "</Elements></Atlas>";
}

// Layers by handle (their index); no waterfalls.
struct MapLayers : MapLayerSource
{
    std::vector<std::unique_ptr<MapLayerRenderData>> layers;
    std::vector<ResourceHandle> none;
    MapLayerRenderData* GetLayer(ResourceHandle h) const override
    {
        return h < layers.size() ? layers[h].get() : nullptr;
    }
    const std::vector<ResourceHandle>& GetWaterfallVBHandles() const override { return none; }
};
} // namespace bench
