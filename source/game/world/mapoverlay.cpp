/*
 * Draws a list of render layers over the map with the overlay's own MapRenderer. LinkLayerManager
 * has to run first: it makes the renderer and finds the layer manager that the drawing, FirstLayer
 * and the destructor's releases depend on. Until then DoRender returns at once and FirstLayer
 * gives null. The lookups of entities, map and player go through the component's host and tolerate
 * its absence.
 */
#include "game/world/mapoverlay.h"

#include "game/components/componentcontext.h"
#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/terrain/maprenderer.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/hashedstring.h"

namespace
{
constexpr uint32_t kPlayerTag = 0x383225A1u;
} // namespace

// Only the pointer to the effect name is kept, and LinkLayerManager reads it later, so the string
// must outlive that use.
MapOverlay::MapOverlay(const char* effect) : mEffect(effect), mNode(*this) {}

MapOverlay::~MapOverlay()
{
    if (mLayerManager)
        for (ResourceHandle handle : mRenderLayers)
            mLayerManager->ReleaseRenderLayer(handle);
}

EntityManager* MapOverlay::Entities() const
{
    SimHost* sim = GetComponentHost(*this);
    return sim ? sim->GetEntityManager() : nullptr;
}

MapComponent* MapOverlay::FirstMap() const
{
    EntityManager* entities = Entities();
    return entities ? MapComponent::FirstOf(*entities) : nullptr;
}

Vector3 MapOverlay::EntityPosition(const Entity* entity)
{
    if (!entity || !entity->GetTransform())
        return Vector3(0.0f, 0.0f, 0.0f);
    const Matrix4 m = entity->GetTransform()->GetWorldMatrix();
    // The translation sits in elements 3, 7 and 11, the last column of each row.
    return Vector3(m[3], m[7], m[11]);
}

Vector3 MapOverlay::PlayerPosition() const
{
    EntityManager* entities = Entities();
    return EntityPosition(entities ? entities->FindFirstEntityWithTag(HashedString::FromHash(kPlayerTag)) : nullptr);
}

// Can be called repeatedly: the renderer is made once, while the manager is looked up again and
// passed on each time, even when it is null.
void MapOverlay::LinkLayerManager()
{
    if (!mRenderer)
        if (GameRenderer* renderer = GetComponentRenderer(*this))
            mRenderer = std::make_unique<MapRenderer>(*renderer, mEffect, mEffect);
    if (EntityManager* entities = Entities())
    {
        const std::vector<MapLayerManager*> managers = entities->GetComponentsWithNew<MapLayerManager>();
        mLayerManager = managers.empty() ? nullptr : managers.front();
    }
    if (mRenderer)
        mRenderer->SetLayerSource(mLayerManager);
}

MapLayerRenderData* MapOverlay::FirstLayer() const
{
    return mLayerManager && !mRenderLayers.empty() ? mLayerManager->GetLayer(mRenderLayers.front()) : nullptr;
}

void MapOverlay::Node::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
    out.min = Vector3(-10000.0f, -10000.0f, -10000.0f);
    out.max = Vector3(10000.0f, 10000.0f, 10000.0f);
}

void MapOverlay::DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    if (!renderer || !mRenderer || renderer->GetRenderPass() != RENDER_PASS_NORMAL)
        return;
    renderer->SetBlendMode(3);
    const Matrix4 pvw = view.mProjectionView * world;
    // The constant is pushed before the draw and popped after it, so the matrix does not stay on
    // the stack for later draws.
    renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
    mRenderer->DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_EVERYTHING);
    renderer->PopShaderConstantByName(StringHash("matrixpvw"));
}
