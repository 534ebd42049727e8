#pragma once

// The product's simulation: fixes the game's component types and their update
// order, builds the cameras at each reset, attaches the services, and keeps
// the facings in step with the camera's heading.

#include "game/components/componentcontext.h"
#include "game/world/canopymapworld.h"
#include "game/wildlorninputhandler.h"
#include "simlib/sim.h"

#include <memory>
#include <vector>

class cGame;
class DebugCamera;
class PhysicsDebugLines;
class PhysicsWorld;

class WildlornSim : public Sim, public ComponentContext
{
public:
    // The game object owns the Sim and hands it its services.
    explicit WildlornSim(cGame& game);
    ~WildlornSim() override;

    void RegisterScriptClasses() override;
    void SetDebugCameraTarget(float x, float y, float z) override;
    void SetDebugCameraRotation(float degrees) override;
    IInputHandler& GetInputHandler() override { return mInputHandler; }
    bool OnReset() override;
    void PostUpdate() override;
    void CollectPassLights(std::vector<PassLight>& out) override;
    void RenderMiniMap(GameRenderer& renderer, const Matrix4& world, const RenderView& view) override;
    ComponentContext* GetComponentContext() override { return this; }

    // ComponentContext.
    PhysicsWorld* GetPhysicsWorld() override { return mPhysicsWorld; }

private:
    cGame& mGame;
    WildlornInputHandler mInputHandler;
    // The Sim owns the world (it goes after the entity manager, whose
    // components hold its bodies); this is the same world, typed.
    PhysicsWorld* mPhysicsWorld = nullptr;
    std::unique_ptr<PhysicsDebugLines> mPhysicsLines;
    DebugCamera* mDebugCameraRef = nullptr; // owned by the Sim as its debug camera
    float mLastHeading = 0.0f;
    // What the canopy renderer reads of this world.
    CanopyMapWorld mCanopyWorld{*this};
};
