#pragma once

// The simulation's physics world as the Sim drives it: stepped once per
// running frame before the fixed ticks, drawn when physics debug drawing is
// on. The product makes the world and hands it to its Sim, which owns it and
// deletes it after the entity manager (whose components hold its bodies).

class SimPhysics
{
public:
    virtual ~SimPhysics() = default;
    // Advances the world by dt seconds of scaled frame time (nothing for
    // dt <= 0).
    virtual void Step(float dt) = 0;
    // Draws the world through its debug drawer, when it has one.
    virtual void DebugDraw() = 0;
};
