#include "game/components/componentcontext.h"

#include "renderlib/renderservices.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/graphscenenode.h"
#include "simlib/sim.h"
#include "simlib/simowner.h"

Sim* GetComponentSim(const Component& component)
{
    const Entity* entity = component.GetEntity();
    return entity ? dynamic_cast<Sim*>(entity->GetSim()) : nullptr;
}

GameRenderer* GetComponentRenderer(const Component& component)
{
    const Sim* sim = GetComponentSim(component);
    RenderServices* render = sim ? sim->GetServices().render : nullptr;
    return render ? render->GetGameRenderer() : nullptr;
}

EnvelopeTable* GetComponentEnvelopes(const Component& component)
{
    const Sim* sim = GetComponentSim(component);
    return sim && sim->GetOwner() ? sim->GetOwner()->GetEnvelopeTable() : nullptr;
}

SceneGraphNode* GetComponentWorldGraphNode(const Component& component)
{
    const Entity* entity = component.GetEntity();
    // Only a scene of graph nodes (a run with a renderer) has one.
    auto* node = entity ? dynamic_cast<GraphSceneNode*>(entity->GetWorldNode()) : nullptr;
    return node ? node->GetGraphNode() : nullptr;
}
