/*
 * Handles the simulation's life outside the script calls: it sets up and tears down the entity
 * manager, cameras and physics world, starts and delivers world generation, and answers questions
 * about views, picks, ambient light and debug layers. The ground and pick functions share one
 * choice of active view, made between the main and the debug camera. World generation holds a
 * single job, which is started on request, handed to its client in a later update, or dropped by a
 * cancel. Teardown order matters, because closing scripts can reach the entity manager and
 * cameras, and entities hold bodies in the physics world.
 */
#include "simlib/sim.h"

#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "simlib/simphysics.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/renderservices.h"
#include "systemlib/absentservice.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"
#include "systemlib/timer.h"

#include <algorithm>
#include <cmath>

namespace
{
// The view answered while no camera is installed (before the first reset).
const CameraView sDefaultView;
} // namespace

Sim::Sim(SimOwner* owner, const EngineServices& services) : mOwner(owner), mServices(services)
{
    mHost.SetQueryCallbacks(mServices.queries);
    mHost.SetScriptServices(mServices.scriptServices);
    for (int& ref : mRefs)
        ref = -2; // LUA_NOREF
    mEntityManager = new EntityManager(this);
    // Seven event types are listened to, while OnEvent passes four on to the scripts. Without an
    // owner or a dispatcher the Sim runs without events.
    if (EventDispatcher* events = mOwner ? mOwner->GetGameEventDispatcher() : nullptr)
        for (int32_t type : {1, 2, 3, 0, 6, 7, 8})
            events->AddListener(this, type);
    // The callback outlives the Sim; the survey text it reads is the
    // application's, which outlives every profiler.
    SetProfilerMetadataCallback(&Sim::GetProfilerMetadata, const_cast<std::string*>(mServices.hardwareStats));
    SetLuaCallName("None");
    ForgetLoggedAbsentServices();
}

Sim::~Sim()
{
    // Unhooked before anything is torn down, so the dispatcher cannot call OnEvent while the
    // script state is closing.
    if (EventDispatcher* events = mOwner ? mOwner->GetGameEventDispatcher() : nullptr)
        events->RemoveListener(this);
    CancelWorldGeneration();
    // Script finalisers run in the final collection and the close, and may
    // call any method of any script class: the state goes first, while the
    // entity manager and the cameras the bindings reach still stand.
    if (GetLuaState())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Collecting garbage...");
        Timer timer;
        mHost.FullGarbageCollection();
        LogMessage(LOG_INFO, LOG_GENERAL, "lua_gc took %2.2f seconds", timer.GetElapsedSeconds());
        timer.Reset();
        mHost.Close();
        LogMessage(LOG_INFO, LOG_GENERAL, "lua_close took %2.2f seconds", timer.GetElapsedSeconds());
    }
    delete mEntityManager;
    mEntityManager = nullptr;
    // After the entity manager: its physics components take their bodies out
    // of this world as they go.
    delete mPhysicsWorld;
    mPhysicsWorld = nullptr;
    delete mDebugCamera;
    mDebugCamera = nullptr;
    delete mCamera;
    mCamera = nullptr;
}

void Sim::SetCamera(Camera* camera)
{
    // Setting the camera already installed must not delete it, or the member would point at freed
    // memory. Passing null deletes the current one and leaves none, as Reset does.
    if (camera != mCamera)
        delete mCamera;
    mCamera = camera;
}

void Sim::SetDebugCamera(Camera* camera)
{
    if (camera != mDebugCamera)
        delete mDebugCamera;
    mDebugCamera = camera;
}

const CameraView& Sim::GetCameraView() const
{
    return mCamera ? mCamera->GetView() : sDefaultView;
}

const CameraView& Sim::GetActiveCameraView() const
{
    // The debug view needs the camera, an owner and the owner's flag; if one is missing, the main
    // camera's view answers, or the default view without one.
    if (mDebugCamera && mOwner && mOwner->IsDebugCameraEnabled())
        return mDebugCamera->GetView();
    return GetCameraView();
}

bool Sim::ScreenToGround(float x, float y, Vector3& out) const
{
    const CameraView view = GetActiveCameraView();
    Vector3 origin, direction;
    view.GetScreenRay(x, y, origin, direction);
    float t;
    // Without a hit on the plane y = 0, out keeps its old value. From an origin at y = 10 with a
    // direction of y = -0.5, t is 20 and the point lands at 10 - 0.5 * 20 = 0.
    if (!IntersectRayPlane(origin, direction, Vector3(0.0f, 1.0f, 0.0f), 0.0f, &t))
        return false;
    out = origin + direction * t;
    return true;
}

void Sim::GetScreenSize(float& width, float& height) const
{
    if (mServices.render->GetWindowSize(width, height))
        return;
    width = GetCameraView().mWidth;
    height = GetCameraView().mHeight;
}

namespace
{
void OnWorldGenerated(void* context, const char* text, uint32_t length)
{
    static_cast<WorldGenClient*>(context)->OnWorldGenerated(text, length);
}

// Generations started in this process.
int sGenerationsStarted = 0;
} // namespace

bool Sim::GenerateNewWorld(const char* parameters, const char* modData, WorldGenClient* client)
{
    // One job at a time: a second one would orphan the first's thread.
    if (mWorldGenJob)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "GenerateNewWorld: a generation is already running");
        return false;
    }
    if (!mServices.worldGenerator)
    {
        LogAbsentService("GenerateNewWorld", "world generator");
        return false;
    }
    mWorldGenJob = mServices.worldGenerator->StartJob(parameters, modData, client, &OnWorldGenerated);
    if (!mWorldGenJob)
        return false;
    // DeliverWorldGeneration compares against this number. A job started during update 41 stores
    // 41 and is held back at the end of that update; update 42 is the first that can deliver it.
    mWorldGenStartUpdate = mUpdateCount;
    // The counter belongs to the process, so a new Sim does not restart it. From the 101st start
    // on, the script stack is dumped if a state exists.
    if (++sGenerationsStarted > 100 && GetLuaState())
        DumpLuaStack(GetLuaState());
    return true;
}

void Sim::CancelWorldGeneration()
{
    if (!mWorldGenJob)
        return;
    // The job is told to stop while it still exists, then freed. The empty pointer is what lets
    // GenerateNewWorld start another.
    mWorldGenJob->Cancel();
    mWorldGenJob.reset();
}

void Sim::DeliverWorldGeneration()
{
    // Never in the update that started the job, however soon it ends.
    if (!mWorldGenJob || mUpdateCount <= mWorldGenStartUpdate || !mWorldGenJob->IsDone())
        return;
    PROFILE_SCOPE("Execcallback");
    // Taken first: the callback may start the next generation.
    std::unique_ptr<WorldGenJob> job = std::move(mWorldGenJob);
    // The member is already empty here, so a GenerateNewWorld made from the callback passes its
    // one-job check. The local pointer keeps the finished job alive until the callback has
    // returned.
    job->ExecCallback();
}

Entity* Sim::GetEntityAtScreenPoint(float x, float y)
{
    // Tree 0 is the UI and tree 1 the world, so a UI entity hides a world entity under the same
    // point.
    if (Entity* ui = mEntityManager->GetEntityAtScreenPoint(0, x, y, nullptr))
        return ui;
    return mEntityManager->GetEntityAtScreenPoint(1, x, y, nullptr);
}

Entity* Sim::GetEntitiesAtScreenPoint(float x, float y, bool uiFirst, std::vector<Entity*>& out)
{
    out.clear();
    Entity* hit = nullptr;
    if (uiFirst)
    {
        PROFILE_SCOPE("HUD CHECK");
        hit = mEntityManager->GetEntityAtScreenPoint(0, x, y, &out);
    }
    if (!hit)
    {
        PROFILE_SCOPE("WORLD CHECK");
        // A UI search without a hit may still have added candidates; they are dropped so that the
        // two trees do not mix.
        out.clear();
        hit = mEntityManager->GetEntityAtScreenPoint(1, x, y, &out);
    }
    if (!hit)
        out.clear();
    return hit;
}

bool Sim::GetPickView(float x, float y, PickView& out)
{
    // The main camera decides whether a pick is possible, even while the view used below is the
    // debug camera's.
    if (!mCamera)
        return false;
    const CameraView& view = GetActiveCameraView();
    out.mEye = view.mPosition;
    view.GetScreenRay(x, y, out.mRayOrigin, out.mRayDirection);
    Matrix4 projection, viewMatrix;
    view.GetProjectionMatrix(projection);
    view.GetViewMatrix(viewMatrix);
    out.mView = viewMatrix;
    out.mFrustum.Build(projection * viewMatrix);
    return true;
}

void Sim::SetTimeScale(float scale)
{
    // Limits the scale to 0 to 4: 5 becomes 4 and -1 becomes 0. As fmin and fmax prefer a number
    // to a NaN, a NaN also ends as 4 and cannot spread into the tick accumulator.
    mTimeScale = std::fmax(0.0f, std::fmin(scale, 4.0f));
}

void Sim::SetAmbientColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    mAmbient[0] = r;
    mAmbient[1] = g;
    mAmbient[2] = b;
    mAmbient[3] = a;
}

void Sim::CollectPassLights(std::vector<PassLight>& out)
{
    out.clear();
}

float Sim::GetAmbientBrightness() const
{
    const Vector3 c(mAmbient[0] / 255.0f, mAmbient[1] / 255.0f, mAmbient[2] / 255.0f);
    // Alpha takes no part. An ambient of (128, 0, 0) gives about 0.5.
    return Vector3::Length(c);
}

uint32_t Sim::GetNumEntities() const
{
    return static_cast<uint32_t>(mEntityManager->CountEntities());
}

float Sim::GetAverageUpdateTimeMs() const
{
    // Until 60 times are recorded, just the first mRingCount slots hold data; after that the whole
    // ring does. Times of 10, 20 and 30 ms give a mean of 20.
    const int n = mRingCount < kUpdateRingSize ? mRingCount : kUpdateRingSize;
    if (n == 0)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += mUpdateRing[i];
    return sum / static_cast<float>(n);
}

void Sim::SetPhysicsWorld(SimPhysics* world)
{
    if (world != mPhysicsWorld)
        delete mPhysicsWorld;
    mPhysicsWorld = world;
}

void Sim::DrawDebug()
{
    if (mPhysicsDebugDraw && mPhysicsWorld)
        mPhysicsWorld->DebugDraw();
    mEntityManager->DebugRender();
}

DebugRenderer* Sim::GetWorldDebugRenderer()
{
    GameRenderer* renderer = mServices.render->GetGameRenderer();
    return renderer ? renderer->GetDebugRenderer(RENDER_LAYER_WORLD_DEBUG) : nullptr;
}

DebugRenderer* Sim::GetFrontendDebugRenderer()
{
    GameRenderer* renderer = mServices.render->GetGameRenderer();
    return renderer ? renderer->GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG) : nullptr;
}

void Sim::AddWorldDebugLine(const Vector3& from, const Vector3& to, uint32_t colour)
{
    // The casts keep the low eight bits of each shift, so 0xFF8040C0 is passed on as 0x80, 0x40,
    // 0xC0 and then the alpha 0xFF.
    if (DebugRenderer* debug = GetWorldDebugRenderer())
        debug->AddLine({from, to,
                        PackedColour(static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                     static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 24))});
}

uint32_t Sim::GetGameState() const
{
    // A Sim without an owner counts as state 0, so Update runs its ticks and is not paused.
    return mOwner ? mOwner->GetState() : 0;
}

SceneNode* Sim::CreateSceneNode(const HashedString& name)
{
    // The owner makes the nodes of its scene (graph nodes under the
    // renderer's roots); without such an owner the scene is made of null
    // nodes, so the tree of entities can still be built and inspected.
    if (!GetWorldRoot())
        return nullptr;
    if (SceneNode* node = mOwner ? mOwner->CreateSceneNode(name) : nullptr)
        return node;
    return new NullSceneNode(name.GetText());
}

SceneNode* Sim::GetWorldRoot()
{
    return mOwner ? mOwner->GetWorldRoot() : nullptr;
}

SceneNode* Sim::GetUIRoot()
{
    return mOwner ? mOwner->GetUIRoot() : nullptr;
}

Entity* Sim::GetEntityByGUID(uint32_t guid)
{
    return mEntityManager->GetEntityByGUID(guid);
}

void Sim::GetProfilerMetadata(void* context, std::vector<std::string>& out)
{
    char text[64];
    out.emplace_back("Profiler_CurIndex");
    // Names and values are appended in turn, the values as text: index 7 becomes "7.00". Without a
    // profiler the index reads "0.00".
    snprintf(text, sizeof(text), "%.2f", sProfiler ? static_cast<double>(sProfiler->GetCurrentProfileIndex()) : 0.0);
    out.emplace_back(text);
    out.emplace_back("Profiler_StartIndex");
    snprintf(text, sizeof(text), "%.2f", sProfiler ? static_cast<double>(sProfiler->GetStartProfileIndex()) : 0.0);
    out.emplace_back(text);
    // The context is the hardware survey's text (null without one), its
    // double quotes made single.
    std::string survey = context ? *static_cast<const std::string*>(context) : std::string();
    std::replace(survey.begin(), survey.end(), '"', '\'');
    out.emplace_back("HWStats");
    out.emplace_back(survey);
}
