#include "game/wildlornsim.h"

#include "game/componentregistry.h"
#include "gamelib/game.h"
#include "gameservicelib/gameservices.h"
#include "gamelib/simluaproxy.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "systemlib/profiler.h"

#include <cfloat>
#include <cmath>

WildlornSim::WildlornSim(cGame* game)
    : Sim(game), mSystemService(game ? game->GetSystemService() : nullptr),
      mGameService(game ? game->GetGameService() : nullptr)
{
    RegisterComponentTypes(*GetEntityManager(), GetProductComponentTypes());
    mLastHeading = 0.0f;
}

WildlornSim::~WildlornSim()
{
    // The input handler shuts down here first once input lands.
    if (mGameService)
        mGameService->ClearSim();
    if (mSystemService)
        mSystemService->ClearSim();
}

void WildlornSim::RegisterScriptClasses()
{
    // Sim, TheSim, Entity and the save-text globals come first: the
    // component classes add their Add<Class> functions to Entity.
    SimLuaProxy::RegisterScriptClass(GetLuaState(), this);
    // The component classes register here in the game's order as they land,
    // then Sim.GetLightAtPoint and the input proxy; the services come last.
    if (mSystemService)
        mSystemService->RegisterScriptClass(GetLuaState());
    if (mGameService)
        mGameService->RegisterScriptClass(GetLuaState());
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
    if (mSystemService)
        mSystemService->SetSim(this);
    if (mGameService)
        mGameService->SetSim(this);
    return true;
}

void WildlornSim::PostUpdate()
{
    PROFILE_SCOPE("WLS:DoPostUpdate");
    if (mSystemService)
        mSystemService->Update();
    const float heading = GetCameraView().mHeading;
    if (std::fabs(heading - mLastHeading) > DBL_EPSILON)
    {
        // Awake transforms refresh their facing and animations their nodes
        // here once those components land.
    }
    mLastHeading = heading;
}
