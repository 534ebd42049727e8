/*
 * Turns a scene graph into draw calls. The world path collects items, sorts small entries that
 * point back into the item list, then walks that order once per pass with a valid target; the user
 * interface path draws straight from the item list. Both share mItems and clear it at the end,
 * because collecting appends and would otherwise draw the previous call's items again. The list
 * must not change between sorting and drawing, since the order holds indices into it.
 */
#include "renderlib/scene/scenegraphrenderer.h"

#include "renderlib/scene/spritebatch.h"

#include "systemlib/profiler.h"

#include <algorithm>

namespace
{
// Indexed by pass number, so the names must stay in the order of the passes.
const char* const kPassNames[NUM_RENDER_PASSES] = {"Z-Prepass", "Bloom", "Normal"};
} // namespace

void SortRenderItems(const std::vector<RenderItem>& items, std::vector<SortEntry>& order)
{
    // Only key and index pairs are moved by the sort; the items with their matrices stay where
    // they are.
    order.resize(items.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = {items[i].GetKey(), i};
    // The collect position breaks ties, so the sort is stable without the
    // buffer a stable sort would allocate each frame.
    std::sort(order.begin(), order.end(), [](const SortEntry& a, const SortEntry& b) {
        return a.mKey != b.mKey ? a.mKey < b.mKey : a.mIndex < b.mIndex;
    });
}

void SceneGraphRenderer::RenderSceneGraph(GameRenderer& renderer, const Matrix4& projection, const Matrix4& view,
                                          SceneGraphNode& root, const ResourceHandle passTargets[NUM_RENDER_PASSES],
                                          size_t reserve)
{
    const RenderView renderView(projection, view);
    mItems.reserve(std::max<size_t>(reserve, 1));
    {
        PROFILE_SCOPE("CollectNodes");
        root.Collect(&renderer, renderView, Matrix4::sIdentity, mItems, 0, 0);
    }
    {
        PROFILE_SCOPE("SortNodes");
        // With no items the order is still empty from the last clear, so the passes below set up
        // their targets and draw no node.
        if (!mItems.empty())
            SortRenderItems(mItems, mOrder);
    }
    {
        PROFILE_SCOPE("DrawNodes");
        // Closes at the end of this block, so sprites still waiting are drawn before the lists are
        // cleared.
        const SpriteBatch::Scope batching(renderer.GetSpriteBatch());
        for (uint32_t pass = 0; pass < NUM_RENDER_PASSES; ++pass)
        {
            const ResourceHandle target = passTargets[pass];
            if (target == INVALID_RESOURCE_HANDLE)
                continue;
            PROFILE_SCOPE(kPassNames[pass]);
            renderer.SetRenderPass(pass);
            renderer.SetRenderTarget(target, 1);
            // Gives the first item's pop something to remove and keeps the final pop balanced when
            // there are no items. Sorted layers 0, 0, 3 push 1, replace it by 0, then by 3, and
            // pop once at the end.
            renderer.PushRenderLayer(1);
            bool haveLayer = false;
            uint32_t current = 0;
            for (const SortEntry& entry : mOrder)
            {
                const RenderItem& item = mItems[entry.mIndex];
                const uint32_t layer = (item.mKeyHi >> 28) & 7u;
                // The flag is needed because current starts at 0, which is also a real layer:
                // without it, items on layer 0 would stay on the layer pushed above.
                if (!haveLayer || layer != current)
                {
                    renderer.PopRenderLayer();
                    renderer.PushRenderLayer(layer);
                    current = layer;
                    haveLayer = true;
                }
                item.mNode->Draw(&renderer, item.mWorld, renderView);
            }
            renderer.PopRenderLayer();
            renderer.ResetRenderTarget();
        }
    }
    mItems.clear();
    mOrder.clear();
}

void SceneGraphRenderer::RenderUI(GameRenderer& renderer, const Matrix4& projection, const Matrix4& view,
                                  SceneGraphNode& root)
{
    const RenderView renderView(projection, view);
    // The keys are computed here as well but not used, so siblings draw in child order.
    root.Collect(&renderer, renderView, Matrix4::sIdentity, mItems, 0, 0);
    {
        const SpriteBatch::Scope batching(renderer.GetSpriteBatch());
        for (const RenderItem& item : mItems)
            item.mNode->Draw(&renderer, item.mWorld, renderView);
    }
    mItems.clear();
}
