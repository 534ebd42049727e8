#pragma once

// How a component reaches what it may use: everything goes through its
// entity's simulation host (simlib/simhost.h), never through a downcast of
// the host or of its owner. The helpers below answer null when the entity has
// none (no simulation, a run without a renderer, null scene nodes).
//
// ComponentContext is what the product's simulation adds for its own
// components beyond the host: the typed physics world. The host answers it
// through SimHost::GetComponentContext; a test host answers none.

class Component;
class EnvelopeTable;
class EventDispatcher;
class GameRenderer;
class PhysicsWorld;
class SceneGraphNode;
class SimHost;
struct EngineServices;

class ComponentContext
{
public:
    virtual ~ComponentContext() = default;
    // The simulation's physics world, which it owns.
    virtual PhysicsWorld* GetPhysicsWorld() = 0;
};

// The entity's simulation host.
SimHost* GetComponentHost(const Component& component);
// The process's services (a real or a null back-end in every slot).
const EngineServices* GetComponentServices(const Component& component);
// The game's renderer, its envelope table and display-event dispatcher.
GameRenderer* GetComponentRenderer(const Component& component);
EnvelopeTable* GetComponentEnvelopes(const Component& component);
EventDispatcher* GetComponentDisplayEvents(const Component& component);
// The renderer's graph nodes under the entity's world and UI scene nodes.
SceneGraphNode* GetComponentWorldGraphNode(const Component& component);
SceneGraphNode* GetComponentUIGraphNode(const Component& component);
// The product's physics world.
PhysicsWorld* GetComponentPhysicsWorld(const Component& component);
