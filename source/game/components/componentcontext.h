#pragma once

// What the drawing components reach through their entity: the simulation,
// the game's renderer and envelope table, and the renderer's graph node
// under the entity's world scene node. Each answers null when the entity
// has none (no simulation, a run without a renderer, null scene nodes).

class Component;
class EnvelopeTable;
class GameRenderer;
class SceneGraphNode;
class Sim;

Sim* GetComponentSim(const Component& component);
GameRenderer* GetComponentRenderer(const Component& component);
EnvelopeTable* GetComponentEnvelopes(const Component& component);
SceneGraphNode* GetComponentWorldGraphNode(const Component& component);
