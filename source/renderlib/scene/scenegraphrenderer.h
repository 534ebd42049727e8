#pragma once

// Collect, sort and draw of a scene graph: the world's items sorted by their
// keys and drawn in the render passes, the user interface's in the order
// they were collected. The item list and the sort order are kept from frame
// to frame, so a frame allocates only when the scene grows.

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/scenegraphnode.h"

#include <vector>

struct SortEntry
{
    uint64_t mKey;
    uint32_t mIndex;
};

// The items' order by the 64-bit key, ascending as an unsigned number; equal
// keys keep their collect order.
void SortRenderItems(const std::vector<RenderItem>& items, std::vector<SortEntry>& order);

class SceneGraphRenderer
{
public:
    // The world root in the passes "Z-Prepass", "Bloom" and "Normal", each
    // drawn into its target (cleared) unless the target is invalid; the
    // layer changes only where the sorted layer does. reserve: room for
    // the items expected (one per entity).
    void RenderSceneGraph(GameRenderer& renderer, const Matrix4& projection, const Matrix4& view, SceneGraphNode& root,
                          const ResourceHandle passTargets[NUM_RENDER_PASSES], size_t reserve);
    // The user interface root, drawn in collect order on the current layer.
    void RenderUI(GameRenderer& renderer, const Matrix4& projection, const Matrix4& view, SceneGraphNode& root);

    // Empty between frames.
    const std::vector<RenderItem>& GetItems() const { return mItems; }

private:
    std::vector<RenderItem> mItems;
    std::vector<SortEntry> mOrder;
};
