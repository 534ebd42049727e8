#pragma once

// A simulation host for tests that drive entities and components without a
// Sim: no scripts, scene, camera or owner, and the null service set. Tests
// derive from it and answer what they look at.

#include "inputlib/null/nullinput.h"
#include "simlib/camera.h"
#include "simlib/simhost.h"
#include "simlib/simtime.h"
#include "support/nullservices.h"

class FakeSimHost : public SimHost
{
public:
    EntityManager* GetEntityManager() override { return nullptr; }
    uint32_t GetGameState() const override { return 0; }
    Vector3 GetActiveAreaCentre() const override { return Vector3(0.0f, 0.0f, 0.0f); }
    void PushEntityEvent(const char*, uint32_t) override {}
    void OnRemoveEntity(uint32_t) override {}
    void CallEntitySleepCallback(uint32_t, bool) override {}
    SceneNode* CreateSceneNode(const HashedString&) override { return nullptr; }
    SceneNode* GetWorldRoot() override { return nullptr; }
    SceneNode* GetUIRoot() override { return nullptr; }
    DebugRenderer* GetWorldDebugRenderer() override { return nullptr; }
    DebugRenderer* GetFrontendDebugRenderer() override { return nullptr; }
    void AddWorldDebugLine(const Vector3&, const Vector3&, uint32_t) override {}
    bool GetPickView(float, float, PickView&) override { return false; }

    const EngineServices& GetServices() const override { return mNull.WithoutStorage(); }
    SimOwner* GetOwner() const override { return nullptr; }
    const CameraView& GetCameraView() const override { return mView; }
    const CameraView& GetActiveCameraView() const override { return mView; }
    const SimTime& GetSimTime() const override { return mTime; }
    float GetAmbientBrightness() const override { return 0.0f; }
    IInputHandler& GetInputHandler() override { return mNoInput; }

    NullServices mNull;
    CameraView mView;
    SimTime mTime;
    NullInputHandler mNoInput;
};
