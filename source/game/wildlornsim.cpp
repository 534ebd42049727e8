#include "game/wildlornsim.h"

#include "game/componentregistry.h"
#include "game/components/graphicsoptions.h"
#include "game/components/graphicsoptionsluaproxy.h"
#include "game/components/physicsdebuglines.h"
#include "game/components/physicsluaproxy.h"
#include "game/components/physicsworld.h"
#include "game/components/transform.h"
#include "game/components/transformluaproxy.h"
#include "game/components/uitransform.h"
#include "game/components/uitransformluaproxy.h"
#include "gamelib/game.h"
#include "gamelib/simluaproxy.h"
#include "gameservicelib/gameservices.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "systemlib/profiler.h"

#include <cfloat>
#include <cmath>

WildlornSim::WildlornSim(cGame& game)
    : Sim(&game, game.GetServices()), mGame(game),
      mInputHandler(game.GetServices().inputManager, game.GetGameEventDispatcher())
{
    RegisterComponentTypes(*GetEntityManager(), GetProductComponentTypes());
    SetPhysicsWorld(new PhysicsWorld(this));
    // Physics debug drawing shows the bodies as lines on the world debug layer.
    mPhysicsLines = std::make_unique<PhysicsDebugLines>(this);
    if (auto* world = dynamic_cast<PhysicsWorld*>(GetPhysicsWorld()))
        world->SetDebugDrawer(mPhysicsLines.get());
    mLastHeading = 0.0f;
}

WildlornSim::~WildlornSim()
{
    if (auto* world = dynamic_cast<PhysicsWorld*>(GetPhysicsWorld()))
        world->SetDebugDrawer(nullptr);
    mInputHandler.Shutdown();
    GetServices().gameService->ClearSim();
    GetServices().systemService->ClearSim();
}

void WildlornSim::RegisterScriptClasses()
{
    // A reset has just replaced the script state: the handler's references
    // into the old one mean nothing until the reset's Init.
    mInputHandler.Shutdown();
    // Sim, TheSim, Entity and the save-text globals come first: the
    // component classes add their Add<Class> functions to Entity.
    SimLuaProxy::RegisterScriptClass(GetLuaState(), *this, mGame);
    // The component classes in the game's order.
    RegisterComponentScriptClass<TransformLuaProxy>(GetLuaState(), &AddComponentToEntity<TransformLuaProxy, Transform>);
    RegisterComponentScriptClass<UITransformLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<UITransformLuaProxy, UITransform>);
    RegisterComponentScriptClass<PhysicsLuaProxy>(GetLuaState(), &PhysicsLuaProxy::AddToEntity);
    RegisterComponentScriptClass<GraphicsOptionsLuaProxy>(
        GetLuaState(), &AddComponentToEntity<GraphicsOptionsLuaProxy, GraphicsOptions>);
    // The services come last.
    GetServices().systemService->RegisterScriptClass(GetLuaState());
    GetServices().gameService->RegisterScriptClass(GetLuaState());
}

void WildlornSim::SetDebugCameraTarget(float x, float y, float z)
{
    if (mDebugCameraRef)
        mDebugCameraRef->SetTarget(x, y, z);
}

void WildlornSim::SetDebugCameraRotation(float degrees)
{
    if (mDebugCameraRef)
        mDebugCameraRef->SetRotation(degrees);
}

bool WildlornSim::OnReset()
{
    mDebugCameraRef = new DebugCamera(this);
    Camera* camera = new Camera(this);
    CameraView& view = camera->GetView();
    view.mPosition = Vector3(0.0f, 0.0f, -10.0f);
    view.mDirection = Vector3(0.0f, 0.0f, 1.0f);
    view.mUp = Vector3(0.0f, 1.0f, 0.0f);
    view.mWidth = 1280.0f;
    view.mHeight = 720.0f;
    view.mFov = 90.0f;
    view.mHeading = 0.0f;
    view.mNear = 1.0f;
    view.mFar = 200.0f;
    SetCamera(camera);
    SetDebugCamera(mDebugCameraRef);
    mInputHandler.Init(this);
    GetServices().systemService->SetSim(this);
    GetServices().gameService->SetSim(this);
    return true;
}

void WildlornSim::PostUpdate()
{
    PROFILE_SCOPE("WLS:DoPostUpdate");
    GetServices().systemService->Update();
    mInputHandler.Update();
    const float heading = GetCameraView().mHeading;
    if (std::fabs(heading - mLastHeading) > DBL_EPSILON)
    {
        // Awake transforms follow the turned camera with their facings. A
        // turn can move children far enough to put them to sleep, which edits
        // the awake list, so the walk goes over a copy.
        if (const std::vector<Component*>* awake = GetEntityManager()->GetAwakeComponents<Transform>())
        {
            const std::vector<Component*> transforms = *awake;
            for (Component* component : transforms)
                static_cast<Transform*>(component)->RefreshFacing();
        }
    }
    mLastHeading = heading;
}
