#pragma once

// What the world's map overlays share, ground creep and flooding: a
// component on the world entity, beside the Map, that draws the render
// layers scripts list for it (layers of the world's first layer manager)
// with a MapRenderer of its own effect. Its scene node, of sort order 1, is
// drawn from inside the Map's draw; the listed layers are released with the
// overlay. Main thread only.

#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <memory>
#include <vector>

class Entity;
class EntityManager;
class GameRenderer;
class MapComponent;
class MapLayerManager;
class MapLayerRenderData;
class MapRenderer;

class MapOverlay : public Component
{
public:
    // Releases one reference of each listed layer.
    ~MapOverlay() override;

    void AddRenderLayer(ResourceHandle handle) { mRenderLayers.push_back(handle); }

    // The draw inside the Map's (pass "Normal" only).
    void DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view);
    SceneGraphNode* GetSceneNode() { return &mNode; }

protected:
    // `effect` names both of the renderer's effects.
    explicit MapOverlay(const char* effect);

    EntityManager* Entities() const;
    // The world's first Map, or null. The taken-in list is asked first, so
    // asking every update allocates nothing.
    MapComponent* FirstMap() const;
    // Where an entity is (the origin for none or one without a transform),
    // and the first entity tagged "player".
    static Vector3 EntityPosition(const Entity* entity);
    Vector3 PlayerPosition() const;
    // Makes the renderer once there is a game renderer, and links it and
    // this overlay to the world's first layer manager (none: null).
    void LinkLayerManager();
    // The first listed layer of the layer manager, or null.
    MapLayerRenderData* FirstLayer() const;

    std::vector<ResourceHandle> mRenderLayers;
    MapLayerManager* mLayerManager = nullptr;

private:
    class Node : public SceneGraphNode
    {
    public:
        explicit Node(MapOverlay& overlay) : mOverlay(overlay) {}
        bool IsTransparent() const override { return true; }
        uint32_t GetSortOrder() const override { return 1; }
        void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override;
        void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
        {
            mOverlay.DoRender(renderer, world, view);
        }

    private:
        MapOverlay& mOverlay;
    };

    const char* mEffect;
    std::unique_ptr<MapRenderer> mRenderer;
    Node mNode;
};
