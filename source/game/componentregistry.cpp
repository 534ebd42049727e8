/*
 * Describes the component types as table rows and turns those rows into pools and ordered lists
 * inside an EntityManager. A row carries two function pointers, one giving the type's id and one
 * registering its pool, so the registering code never names a concrete type.
 * RegisterComponentTypes walks the rows once for the pools, then has InPlaceOrder filter and sort
 * them afresh for each list.
 */
#include "game/componentregistry.h"

#include "game/components/online/broadcasting.h"
#include "game/components/render/animstate.h"
#include "game/components/render/debugrendercomponent.h"
#include "game/components/render/envelopecomponent.h"
#include "game/components/ui/follower.h"
#include "game/components/ui/fontcomponent.h"
#include "game/components/render/graphicsoptions.h"
#include "game/components/ui/imagewidget.h"
#include "game/components/ui/label.h"
#include "game/components/render/light.h"
#include "game/components/render/particleemitter.h"
#include "game/components/physics/physicscomponent.h"
#include "game/components/render/postprocessorcomponent.h"
#include "game/components/render/shadowcomponent.h"
#include "game/components/audio/soundemitter.h"
#include "game/components/render/splatcomponent.h"
#include "game/components/ui/texteditwidget.h"
#include "game/components/ui/textwidget.h"
#include "game/components/transform.h"
#include "game/components/ui/uitransform.h"
#include "game/components/ui/videowidget.h"
#include "game/components/render/waveregion.h"
#include "game/world/flooding.h"
#include "game/world/groundcreep.h"
#include "game/world/interiormanager.h"
#include "game/world/mapgensim.h"
#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "game/world/minimapcomponent.h"
#include "game/world/pathfindercomponent.h"
#include "game/world/roadmanager.h"

#include "simlib/entitymanager.h"

#include <algorithm>

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The five numbers are plain integers told apart by position alone, and a swapped
// pair still compiles. AnimStateComponent's (256, 4, 2, 0, 1) reads as 256 blocks, fourth of all
// types, second in update, not in post-update, first in paused. Places run without gaps or repeats
// up to 38, 13, 1 and 2 in the four lists, so a type appended to a list takes the next number.
const std::vector<ComponentRegistration>& GetProductComponentTypes()
{
    // Block count, then the places in the all, update, post-update and paused lists.
    static const std::vector<ComponentRegistration> rows = {
        MakeComponentRegistration<Transform>(256, 1, 0, 0, 0),
        MakeComponentRegistration<UITransform>(256, 2, 0, 0, 0),
        MakeComponentRegistration<cSoundEmitterComponent>(256, 3, 0, 1, 0),
        MakeComponentRegistration<AnimStateComponent>(256, 4, 2, 0, 1),
        MakeComponentRegistration<PhysicsComponent>(256, 5, 1, 0, 0),
        MakeComponentRegistration<Light>(32, 6, 0, 0, 0),
        MakeComponentRegistration<ImageWidget>(32, 7, 0, 0, 0),
        MakeComponentRegistration<TextWidget>(32, 8, 0, 0, 0),
        MakeComponentRegistration<VideoWidget>(1, 9, 0, 0, 0),
        MakeComponentRegistration<TextEditWidget>(32, 10, 10, 0, 0),
        MakeComponentRegistration<LightWatcher>(256, 11, 3, 0, 0),
        MakeComponentRegistration<MapGenSim>(1, 12, 0, 0, 0),
        MakeComponentRegistration<MapComponent>(1, 13, 4, 0, 0),
        MakeComponentRegistration<SplatComponent>(1, 14, 0, 0, 0),
        MakeComponentRegistration<ShadowManager>(1, 15, 0, 0, 0),
        MakeComponentRegistration<MiniMapComponent>(1, 16, 0, 0, 0),
        MakeComponentRegistration<PostProcessorComponent>(1, 17, 0, 0, 0),
        MakeComponentRegistration<FontComponent>(1, 18, 0, 0, 0),
        MakeComponentRegistration<WaveComponent>(1, 19, 5, 0, 0),
        MakeComponentRegistration<CloudComponent>(1, 20, 6, 0, 0),
        MakeComponentRegistration<GraphicsOptions>(1, 21, 0, 0, 0),
        MakeComponentRegistration<Broadcasting>(1, 22, 0, 0, 0),
        MakeComponentRegistration<Label>(32, 23, 0, 0, 0),
        MakeComponentRegistration<DynamicShadow>(8192, 24, 0, 0, 0),
        MakeComponentRegistration<MiniMapEntity>(256, 25, 0, 0, 0),
        MakeComponentRegistration<ParticleEmitter>(256, 26, 9, 0, 0),
        MakeComponentRegistration<EnvelopeComponent>(256, 27, 0, 0, 0),
        MakeComponentRegistration<Follower>(256, 28, 7, 0, 0),
        MakeComponentRegistration<DebugRenderComponent>(256, 29, 0, 0, 2),
        MakeComponentRegistration<GroundCreepEntity>(64, 30, 0, 0, 0),
        MakeComponentRegistration<RoadManagerComponent>(1, 32, 13, 0, 0),
        MakeComponentRegistration<MapLayerManager>(1, 36, 0, 0, 0),
        MakeComponentRegistration<InteriorManager>(1, 37, 0, 0, 0),
        MakeComponentRegistration<GroundCreep>(1, 31, 11, 0, 0),
        MakeComponentRegistration<PathfinderComponent>(1, 38, 8, 0, 0),
        MakeComponentRegistration<Flooding>(1, 33, 12, 0, 0),
        MakeComponentRegistration<FloodingEntity>(64, 34, 0, 0, 0),
        MakeComponentRegistration<FloodingBlockerEntity>(64, 35, 0, 0, 0),
    };
    return rows;
}

namespace
{
// The ids of the rows that have a place in one list, in the order of the places.
template <typename Place>
std::vector<ComponentID> InPlaceOrder(const std::vector<ComponentRegistration>& rows, Place place)
{
    // Pointers into rows spare copying them; they hold only as long as the caller's vector is not
    // changed, so they must not outlive this call.
    std::vector<const ComponentRegistration*> listed;
    for (const ComponentRegistration& row : rows)
        if (place(row) != 0)
            listed.push_back(&row);
    // Places are only compared with each other, so a gap does no harm, and equal places fall back
    // to row order because the sort is stable. In the update list PhysicsComponent (1) comes
    // before AnimStateComponent (2), although its row is the later one.
    std::stable_sort(listed.begin(), listed.end(), [&](const ComponentRegistration* a, const ComponentRegistration* b) {
        return place(*a) < place(*b);
    });
    std::vector<ComponentID> ids;
    for (const ComponentRegistration* row : listed)
        ids.push_back(row->mTypeId());
    return ids;
}
} // namespace

void RegisterComponentTypes(EntityManager& manager, const std::vector<ComponentRegistration>& rows)
{
    // This pass ignores the places: the pool of RoadManagerComponent is registered before that of
    // GroundCreep, while in the all list GroundCreep (31) comes before RoadManagerComponent (32).
    for (const ComponentRegistration& row : rows)
        row.mRegisterPool(manager.GetFactory(), row.mBlockCount);
    for (const ComponentID& id : InPlaceOrder(rows, [](const ComponentRegistration& r) { return r.mAll; }))
        manager.AddToAllList(id);
    for (const ComponentID& id : InPlaceOrder(rows, [](const ComponentRegistration& r) { return r.mUpdate; }))
        manager.AddToUpdateList(id, 1);
    // In the product's table only cSoundEmitterComponent has a place here. Its PostUpdate releases
    // finished sound events, so without that place finished fire-and-forget events would be held
    // until the component is destroyed.
    for (const ComponentID& id : InPlaceOrder(rows, [](const ComponentRegistration& r) { return r.mPostUpdate; }))
        manager.AddToPostUpdateList(id, 1);
    for (const ComponentID& id : InPlaceOrder(rows, [](const ComponentRegistration& r) { return r.mPausedUpdate; }))
        manager.AddToPausedUpdateList(id, 1);
}
