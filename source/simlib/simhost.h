#pragma once

// What entities, the entity manager and the components need of their
// simulation. The Sim implements it (calling the scripts, owning the cameras
// and the game's scene roots); tests implement it with fakes. It is the one
// way a component reaches the services, the game object's dispatchers and
// tables, the cameras and the product's own context: never a downcast.

#include "simlib/mathtypes.h"
#include "systemlib/hashedstring.h"

#include <cstdint>

class ComponentContext;
class DebugRenderer;
class EntityManager;
class IInputHandler;
class SceneNode;
class ScriptHost;
class SimOwner;
class SimTime;
struct CameraView;
struct EngineServices;

// The camera view of a world pick: the eye, the screen ray through the picked
// point, the view matrix and the view frustum (projection times view).
struct PickView
{
    Vector3 mEye;
    Vector3 mRayOrigin;
    Vector3 mRayDirection;
    Matrix4 mView = Matrix4::sIdentity;
    Frustum mFrustum;
};

class SimHost
{
public:
    virtual ~SimHost() = default;

    // The entity manager of this simulation.
    virtual EntityManager* GetEntityManager() = 0;
    // The step number: +1 every step, 0 after a reset. A plain field rather
    // than a virtual call: every script method call reads it through its proxy.
    uint32_t GetStepNumber() const { return mStepNumber; }
    // The game object's state: 0 normal play, 1 and 2 paused.
    virtual uint32_t GetGameState() const = 0;
    // The active-area centre set by the scripts.
    virtual Vector3 GetActiveAreaCentre() const = 0;

    // The script's PushEntityEvent(guid, event, nil).
    virtual void PushEntityEvent(const char* event, uint32_t guid) = 0;
    // The script global OnRemoveEntity(guid).
    virtual void OnRemoveEntity(uint32_t guid) = 0;
    // The script global OnEntitySleep(guid) or OnEntityWake(guid).
    virtual void CallEntitySleepCallback(uint32_t guid, bool asleep) = 0;

    // A new scene node named name (null when there is no scene). The caller
    // owns it.
    virtual SceneNode* CreateSceneNode(const HashedString& name) = 0;
    // The game's world and UI scene roots, null when there is no scene.
    virtual SceneNode* GetWorldRoot() = 0;
    virtual SceneNode* GetUIRoot() = 0;

    // The debug renderers of the world and front-end debug layers, or null.
    virtual DebugRenderer* GetWorldDebugRenderer() = 0;
    virtual DebugRenderer* GetFrontendDebugRenderer() = 0;
    // A line on the world debug layer.
    virtual void AddWorldDebugLine(const Vector3& from, const Vector3& to, uint32_t colour) = 0;

    // The active camera's view of a pick at the screen point; false without a camera.
    virtual bool GetPickView(float x, float y, PickView& out) = 0;

    // The services of the process: a real or a null back-end in every slot.
    virtual const EngineServices& GetServices() const = 0;
    // The game object that owns the simulation (its display events, its
    // envelope table and animation manager), or null.
    virtual SimOwner* GetOwner() const = 0;
    // The main camera's view, and the view drawn (the debug camera's while
    // it is on); a default view without a camera.
    virtual const CameraView& GetCameraView() const = 0;
    virtual const CameraView& GetActiveCameraView() const = 0;
    // The simulation clock.
    virtual const SimTime& GetSimTime() const = 0;
    // Length of the ambient (r, g, b) / 255.
    virtual float GetAmbientBrightness() const = 0;
    // The game's input handler (nothing pressed without one).
    virtual IInputHandler& GetInputHandler() = 0;
    // The main script state's host, through which native code calls the
    // scripts; null for a host without scripts.
    virtual ScriptHost* GetScriptHost() { return nullptr; }
    // What the product adds for its own components (its physics world): a
    // type the product defines; null for a simulation without a product.
    virtual ComponentContext* GetComponentContext() { return nullptr; }

protected:
    uint32_t mStepNumber = 0;
};
