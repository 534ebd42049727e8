#pragma once

// Physics debug drawing into the world debug layer: every line the physics
// world draws becomes a debug line of the simulation, so the bodies show as
// wireframes while physics debug drawing is on.

#include "game/components/physics/physicsworld.h"

class SimHost;

class PhysicsDebugLines : public PhysicsDebugDrawer
{
public:
    // The simulation is not owned and must outlive the drawer's use.
    explicit PhysicsDebugLines(SimHost* sim) : mSim(sim) {}
    void DrawLine(const Vector3& from, const Vector3& to, const Vector3& colour) override;
    // Texts at world points are not drawn: the world layer's texts face the camera at screen size.
    void DrawText(const Vector3& at, const char* text) override {}

private:
    SimHost* mSim;
};
