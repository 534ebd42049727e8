/*
 * Walks from a component to the engine objects around it, testing each pointer on the way so that
 * a break anywhere gives null instead of a crash. Most paths run through the entity's simulation
 * host and then branch to its services, its owner or its component context. The two graph-node
 * helpers skip the host and go from the entity to its scene node.
 */
#include "game/components/componentcontext.h"

#include "renderlib/renderservices.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/scenenode.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"

SimHost* GetComponentHost(const Component& component)
{
    const Entity* entity = component.GetEntity();
    return entity ? entity->GetSim() : nullptr;
}

const EngineServices* GetComponentServices(const Component& component)
{
    const SimHost* host = GetComponentHost(component);
    // The host hands out its services by reference, so a host alone is enough for a non-null
    // result.
    return host ? &host->GetServices() : nullptr;
}

GameRenderer* GetComponentRenderer(const Component& component)
{
    const EngineServices* services = GetComponentServices(component);
    // The render slot is tested as well, so callers need only check the renderer they get back.
    return services && services->render ? services->render->GetGameRenderer() : nullptr;
}

EnvelopeTable* GetComponentEnvelopes(const Component& component)
{
    const SimHost* host = GetComponentHost(component);
    return host && host->GetOwner() ? host->GetOwner()->GetEnvelopeTable() : nullptr;
}

EventDispatcher* GetComponentDisplayEvents(const Component& component)
{
    const SimHost* host = GetComponentHost(component);
    return host && host->GetOwner() ? host->GetOwner()->GetDisplayEventDispatcher() : nullptr;
}

SceneGraphNode* GetComponentWorldGraphNode(const Component& component)
{
    const Entity* entity = component.GetEntity();
    const SceneNode* node = entity ? entity->GetWorldNode() : nullptr;
    return node ? node->GetGraphNode() : nullptr;
}

SceneGraphNode* GetComponentUIGraphNode(const Component& component)
{
    const Entity* entity = component.GetEntity();
    const SceneNode* node = entity ? entity->GetUINode() : nullptr;
    return node ? node->GetGraphNode() : nullptr;
}

PhysicsWorld* GetComponentPhysicsWorld(const Component& component)
{
    SimHost* host = GetComponentHost(component);
    ComponentContext* context = host ? host->GetComponentContext() : nullptr;
    // A host may have no context, and then there is no physics world to give.
    return context ? context->GetPhysicsWorld() : nullptr;
}
