/*
 * Sets up the game's simulation on top of Sim: component types and physics when it is built,
 * script classes for each new script state, cameras and service links at each reset.
 * RegisterScriptClasses has to run before OnReset, because the first cuts the input handler off
 * from the old script state and the second joins it to the new one. PostUpdate then runs the
 * system service and the input, and refreshes awake transforms and animations when the camera has
 * turned. Outside objects hold plain pointers into this one, which the destructor takes back.
 */
#include "game/wildlornsim.h"

#include "game/componentregistry.h"
#include "game/components/online/broadcasting.h"
#include "game/components/online/broadcastingoptions_lua.h"
#include "game/components/render/animstate.h"
#include "game/components/render/animstate_lua.h"
#include "game/components/render/debugrendercomponent.h"
#include "game/components/render/debugrender_lua.h"
#include "game/components/render/envelopecomponent.h"
#include "game/components/render/envelopemanager_lua.h"
#include "game/components/ui/follower.h"
#include "game/components/ui/follower_lua.h"
#include "game/components/ui/fontcomponent.h"
#include "game/components/ui/fontmanager_lua.h"
#include "game/components/render/graphicsoptions.h"
#include "game/components/render/graphicsoptions_lua.h"
#include "game/components/ui/imagewidget.h"
#include "game/components/ui/imagewidget_lua.h"
#include "game/components/ui/label.h"
#include "game/components/ui/label_lua.h"
#include "game/components/render/light.h"
#include "game/components/render/light_lua.h"
#include "game/components/render/lightwatcher_lua.h"
#include "game/components/render/particleemitter.h"
#include "game/components/render/particleemitter_lua.h"
#include "game/components/physics/physicsdebuglines.h"
#include "game/components/physics/physics_lua.h"
#include "game/components/physics/physicsworld.h"
#include "game/components/render/postprocessorcomponent.h"
#include "game/components/render/postprocessor_lua.h"
#include "game/components/render/shadowcomponent.h"
#include "game/components/render/shadowmanager_lua.h"
#include "game/components/render/staticshadow_lua.h"
#include "game/components/render/dynamicshadow_lua.h"
#include "game/components/render/splatmanager_lua.h"
#include "game/components/audio/soundemitter.h"
#include "game/components/audio/soundemitter_lua.h"
#include "game/components/render/splatcomponent.h"
#include "game/components/ui/texteditwidget.h"
#include "game/components/ui/textwidget.h"
#include "game/components/ui/textwidget_lua.h"
#include "game/components/ui/texteditwidget_lua.h"
#include "game/components/transform.h"
#include "game/components/transform_lua.h"
#include "game/components/ui/uitransform.h"
#include "game/components/ui/uitransform_lua.h"
#include "game/components/ui/videowidget.h"
#include "game/components/ui/videowidget_lua.h"
#include "game/world/mapgensim.h"
#include "game/world/mapgensim_lua.h"
#include "game/components/render/waveregion.h"
#include "game/components/render/wavecomponent_lua.h"
#include "game/components/render/cloudcomponent_lua.h"
#include "game/world/map_lua.h"
#include "game/world/maptilelender_lua.h"
#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "game/world/flooding.h"
#include "game/world/flooding_lua.h"
#include "game/world/groundcreep.h"
#include "game/world/groundcreep_lua.h"
#include "game/world/interiormanager.h"
#include "game/world/interiormanager_lua.h"
#include "game/world/maplayermanager_lua.h"
#include "game/world/minimap_lua.h"
#include "game/world/minimapcomponent.h"
#include "game/world/minimapentity_lua.h"
#include "game/world/pathfinder_lua.h"
#include "game/world/pathfindercomponent.h"
#include "game/world/roadmanager.h"
#include "game/world/roadmanager_lua.h"
#include "gamelib/game.h"
#include "renderlib/canopyoverlay.h"
#include "renderlib/renderservices.h"
#include "game/sim_lua_light.h"
#include "gamelib/sim_lua.h"
#include "gameservicelib/gameservices.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "systemlib/profiler.h"

#include <cfloat>
#include <cmath>

WildlornSim::WildlornSim(cGame& game)
    : Sim(&game, game.GetServices()), mGame(game),
      mInputHandler(game.GetServices().inputManager, game.GetGameEventDispatcher(), game.GetServices().render)
{
    // Done once for the simulation's life, unlike the script classes, which are registered again
    // for each new script state.
    RegisterComponentTypes(*GetEntityManager(), GetProductComponentTypes());
    // The typed pointer is kept beside the one given to SetPhysicsWorld, because the debug drawer
    // is set and cleared through it.
    mPhysicsWorld = new PhysicsWorld(this);
    SetPhysicsWorld(mPhysicsWorld);
    // Physics debug drawing shows the bodies as lines on the world debug layer.
    mPhysicsLines = std::make_unique<PhysicsDebugLines>(this);
    mPhysicsWorld->SetDebugDrawer(mPhysicsLines.get());
    // Equals the heading OnReset gives a new camera, so a camera that has not turned causes no
    // refresh in the first PostUpdate.
    mLastHeading = 0.0f;
    GetServices().render->GetCanopy().SetWorld(&mCanopyWorld);
}

WildlornSim::~WildlornSim()
{
    // The renderer belongs to the services and can outlive this object, so it has to let go of
    // mCanopyWorld before that member is destroyed.
    GetServices().render->GetCanopy().SetWorld(nullptr);
    // The drawer is a member and dies before the Sim base does. Clearing it here keeps the physics
    // world from drawing through a destroyed object during the rest of the teardown.
    mPhysicsWorld->SetDebugDrawer(nullptr);
    mInputHandler.Shutdown();
    // Both services were given this Sim in OnReset. Without these calls they would go on holding a
    // pointer to a destroyed object.
    GetServices().gameService->ClearSim();
    GetServices().systemService->ClearSim();
}

// The component calls below pair a script proxy class with the function that adds its component to
// an entity. In AddComponentToEntity the first template argument is the proxy and the second the
// native component type. A new component class needs such a call here before scripts can add it in
// the same way.
void WildlornSim::RegisterScriptClasses()
{
    // A reset has just replaced the script state: the handler's references
    // into the old one mean nothing until the reset's Init.
    mInputHandler.Shutdown();
    // Sim, TheSim, Entity and the save-text globals come first: the
    // component classes add their Add<Class> functions to Entity.
    SimLuaProxy::RegisterScriptClass(GetLuaState(), *this, mGame);
    // The component classes in the game's order.
    RegisterComponentScriptClass<ShadowManagerLuaProxy>(GetLuaState(),
                                                        &AddComponentToEntity<ShadowManagerLuaProxy, ShadowManager>);
    // Proxy and component names need not match: this proxy adds a SplatComponent, and
    // FontManagerLuaProxy further down adds a FontComponent. The second template argument tells
    // which type the entity really gets.
    RegisterComponentScriptClass<SplatManagerLuaProxy>(GetLuaState(),
                                                       &AddComponentToEntity<SplatManagerLuaProxy, SplatComponent>);
    RegisterComponentScriptClass<MapGenSimLuaProxy>(GetLuaState(), &AddComponentToEntity<MapGenSimLuaProxy, MapGenSim>);
    RegisterComponentScriptClass<TransformLuaProxy>(GetLuaState(), &AddComponentToEntity<TransformLuaProxy, Transform>);
    RegisterComponentScriptClass<UITransformLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<UITransformLuaProxy, UITransform>);
    RegisterComponentScriptClass<SoundEmitterLuaProxy>(
        GetLuaState(), &AddComponentToEntity<SoundEmitterLuaProxy, cSoundEmitterComponent>);
    // AnimState, Physics and Map bring their own AddToEntity in place of the shared template, so
    // the way they are added has to be looked up in those proxies.
    RegisterComponentScriptClass<AnimStateLuaProxy>(GetLuaState(), &AnimStateLuaProxy::AddToEntity);
    RegisterComponentScriptClass<PhysicsLuaProxy>(GetLuaState(), &PhysicsLuaProxy::AddToEntity);
    RegisterComponentScriptClass<LightLuaProxy>(GetLuaState(), &AddComponentToEntity<LightLuaProxy, Light>);
    RegisterComponentScriptClass<MapLuaProxy>(GetLuaState(), &MapLuaProxy::AddToEntity);
    // Not a component registration: it takes the Sim as well as the script state, and stands
    // directly after the Map class.
    LendMapsToWorldSim(GetLuaState(), *this);
    RegisterComponentScriptClass<PathfinderLuaProxy>(GetLuaState(),
                                                     &AddComponentToEntity<PathfinderLuaProxy, PathfinderComponent>);
    RegisterComponentScriptClass<LabelLuaProxy>(GetLuaState(), &AddComponentToEntity<LabelLuaProxy, Label>);
    RegisterComponentScriptClass<LightWatcherLuaProxy>(GetLuaState(),
                                                       &AddComponentToEntity<LightWatcherLuaProxy, LightWatcher>);
    // Static and dynamic shadows are two component types with a proxy each, both separate from the
    // ShadowManager registered first.
    RegisterComponentScriptClass<StaticShadowLuaProxy>(GetLuaState(),
                                                       &AddComponentToEntity<StaticShadowLuaProxy, StaticShadow>);
    RegisterComponentScriptClass<DynamicShadowLuaProxy>(GetLuaState(),
                                                        &AddComponentToEntity<DynamicShadowLuaProxy, DynamicShadow>);
    // MiniMapComponent is the type RenderMiniMap looks up. MiniMapEntity, registered next, is a
    // separate type which that method does not ask for.
    RegisterComponentScriptClass<MiniMapLuaProxy>(GetLuaState(),
                                                  &AddComponentToEntity<MiniMapLuaProxy, MiniMapComponent>);
    RegisterComponentScriptClass<MiniMapEntityLuaProxy>(GetLuaState(),
                                                        &AddComponentToEntity<MiniMapEntityLuaProxy, MiniMapEntity>);
    RegisterComponentScriptClass<ParticleEmitterLuaProxy>(
        GetLuaState(), &AddComponentToEntity<ParticleEmitterLuaProxy, ParticleEmitter>);
    RegisterComponentScriptClass<EnvelopeManagerLuaProxy>(
        GetLuaState(), &AddComponentToEntity<EnvelopeManagerLuaProxy, EnvelopeComponent>);
    RegisterComponentScriptClass<FollowerLuaProxy>(GetLuaState(), &AddComponentToEntity<FollowerLuaProxy, Follower>);
    RegisterComponentScriptClass<DebugRenderLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<DebugRenderLuaProxy, DebugRenderComponent>);
    RegisterComponentScriptClass<PostProcessorLuaProxy>(
        GetLuaState(), &AddComponentToEntity<PostProcessorLuaProxy, PostProcessorComponent>);
    RegisterComponentScriptClass<ImageWidgetLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<ImageWidgetLuaProxy, ImageWidget>);
    RegisterComponentScriptClass<VideoWidgetLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<VideoWidgetLuaProxy, VideoWidget>);
    RegisterComponentScriptClass<TextWidgetLuaProxy>(GetLuaState(),
                                                     &AddComponentToEntity<TextWidgetLuaProxy, TextWidget>);
    RegisterComponentScriptClass<TextEditWidgetLuaProxy>(GetLuaState(),
                                                         &AddComponentToEntity<TextEditWidgetLuaProxy, TextEditWidget>);
    RegisterComponentScriptClass<FontManagerLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<FontManagerLuaProxy, FontComponent>);
    RegisterComponentScriptClass<WaveComponentLuaProxy>(GetLuaState(),
                                                        &AddComponentToEntity<WaveComponentLuaProxy, WaveComponent>);
    RegisterComponentScriptClass<CloudComponentLuaProxy>(GetLuaState(),
                                                         &AddComponentToEntity<CloudComponentLuaProxy, CloudComponent>);
    RegisterComponentScriptClass<GraphicsOptionsLuaProxy>(
        GetLuaState(), &AddComponentToEntity<GraphicsOptionsLuaProxy, GraphicsOptions>);
    // The component behind this proxy is Broadcasting, without the "Options" of the script side.
    RegisterComponentScriptClass<BroadcastingOptionsLuaProxy>(
        GetLuaState(), &AddComponentToEntity<BroadcastingOptionsLuaProxy, Broadcasting>);
    RegisterComponentScriptClass<RoadManagerLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<RoadManagerLuaProxy, RoadManagerComponent>);
    RegisterComponentScriptClass<MapLayerManagerLuaProxy>(
        GetLuaState(), &AddComponentToEntity<MapLayerManagerLuaProxy, MapLayerManager>);
    RegisterComponentScriptClass<InteriorManagerLuaProxy>(
        GetLuaState(), &AddComponentToEntity<InteriorManagerLuaProxy, InteriorManager>);
    // GroundCreep and GroundCreepEntity are separate component types, so each needs its own
    // registration. The flooding classes below come in three for the same reason.
    RegisterComponentScriptClass<GroundCreepLuaProxy>(GetLuaState(),
                                                      &AddComponentToEntity<GroundCreepLuaProxy, GroundCreep>);
    RegisterComponentScriptClass<GroundCreepEntityLuaProxy>(
        GetLuaState(), &AddComponentToEntity<GroundCreepEntityLuaProxy, GroundCreepEntity>);
    RegisterComponentScriptClass<FloodingLuaProxy>(GetLuaState(), &AddComponentToEntity<FloodingLuaProxy, Flooding>);
    RegisterComponentScriptClass<FloodingEntityLuaProxy>(GetLuaState(),
                                                         &AddComponentToEntity<FloodingEntityLuaProxy, FloodingEntity>);
    RegisterComponentScriptClass<FloodingBlockerEntityLuaProxy>(
        GetLuaState(), &AddComponentToEntity<FloodingBlockerEntityLuaProxy, FloodingBlockerEntity>);
    // After the component classes: the light sampling of the Sim class.
    AddSimLightMethods(GetLuaState());
    // The services come last.
    GetServices().systemService->RegisterScriptClass(GetLuaState());
    // Only the script class is registered here. The Sim itself reaches the service in OnReset,
    // through SetSim.
    GetServices().gameService->RegisterScriptClass(GetLuaState());
    // The proxy is registered while the handler has no Sim, since Shutdown above cleared it. The
    // handler's own script calls do nothing until Init runs in OnReset.
    mInputHandler.RegisterInputProxy(GetLuaState());
}

// Does nothing while there is no debug camera. OnReset makes a new one, so a target set earlier is
// not carried over a reset and has to be set again.
void WildlornSim::SetDebugCameraTarget(float x, float y, float z)
{
    if (mDebugCameraRef)
        mDebugCameraRef->SetTarget(x, y, z);
}

void WildlornSim::SetDebugCameraRotation(float degrees)
{
    // The angle is passed on as given; no wrapping into one full turn happens here.
    if (mDebugCameraRef)
        mDebugCameraRef->SetRotation(degrees);
}

// Needs a live script state: the input handler's Init asserts that the Lua state is not null, and
// so does WildlornGameService::SetSim. The result is true on every path.
bool WildlornSim::OnReset()
{
    // Made anew at each reset. The member is kept so that the two debug setters can reach the same
    // camera that SetDebugCamera receives below.
    mDebugCameraRef = new DebugCamera(this);
    Camera* camera = new Camera(this);
    // A reference into the camera, so the values below are written straight into it and are all in
    // place before SetCamera hands it over.
    CameraView& view = camera->GetView();
    // The camera stands 10 units before the origin and looks along +z with y up, so the origin
    // lies 10 units ahead, between the near distance of 1 and the far distance of 200.
    view.mPosition = Vector3(0.0f, 0.0f, -10.0f);
    view.mDirection = Vector3(0.0f, 0.0f, 1.0f);
    view.mUp = Vector3(0.0f, 1.0f, 0.0f);
    view.mWidth = 1280.0f;
    view.mHeight = 720.0f;
    view.mFov = 90.0f;
    // mLastHeading is not reset with it. If the camera stood at 45 before the reset and is still
    // at 0 in the next PostUpdate, that update sees a turn and refreshes the awake facings.
    view.mHeading = 0.0f;
    view.mNear = 1.0f;
    view.mFar = 200.0f;
    SetCamera(camera);
    SetDebugCamera(mDebugCameraRef);
    // The canopy renderer may have been made after this simulation.
    GetServices().render->GetCanopy().SetWorld(&mCanopyWorld);
    // Init takes references in the new script state to replace those that RegisterScriptClasses
    // had the handler forget. From here on its script calls work again.
    mInputHandler.Init(this);
    GetServices().systemService->SetSim(this);
    GetServices().gameService->SetSim(this);
    return true;
}

void WildlornSim::PostUpdate()
{
    PROFILE_SCOPE("WLS:DoPostUpdate");
    GetServices().systemService->Update();
    // Runs before the heading is read, so a camera turn made by an input callback is seen in this
    // same update and not one step later.
    mInputHandler.Update();
    const float heading = GetCameraView().mHeading;
    // For headings of ordinary size the limit is far below the spacing of float values. Near 45
    // the next float is about 0.000004 away, so even the smallest change there counts as a turn.
    if (std::fabs(heading - mLastHeading) > DBL_EPSILON)
    {
        // Awake transforms follow the turned camera with their facings. A
        // turn can move children far enough to put them to sleep, which edits
        // the awake list, so the walk goes over a copy.
        if (const std::vector<Component*>* awake = GetEntityManager()->GetAwakeComponents<Transform>())
        {
            // The copy holds plain pointers. A transform put to sleep midway through the walk
            // still gets its refresh, but none may be destroyed before the walk ends.
            const std::vector<Component*> transforms = *awake;
            for (Component* component : transforms)
                static_cast<Transform*>(component)->RefreshFacing();
        }
        // Fetched after the transforms are done, so it reflects whatever the first walk put to
        // sleep. This loop goes over the live list, so InvalidateAnimNode must not wake, put to
        // sleep or remove such a component.
        if (const std::vector<Component*>* awake = GetEntityManager()->GetAwakeComponents<AnimStateComponent>())
            for (Component* component : *awake)
                static_cast<AnimStateComponent*>(component)->InvalidateAnimNode();
    }
    // The next update measures from this value, so a slow, steady turn brings a refresh in each
    // update in which the heading moved.
    mLastHeading = heading;
}

// The leading :: in the body picks the free function. Without it the name would find this
// one-argument member first, and the call with two arguments would not compile.
void WildlornSim::CollectPassLights(std::vector<PassLight>& out)
{
    ::CollectPassLights(*GetEntityManager(), out);
}

void WildlornSim::RenderMiniMap(GameRenderer& renderer, const Matrix4& world, const RenderView& view)
{
    const std::vector<Component*>* minimaps = GetEntityManager()->GetComponents<MiniMapComponent>();
    // Null is tested before the list is read, and an empty list draws nothing either. With several
    // minimap components only the first in the list is drawn.
    if (minimaps && !minimaps->empty())
        static_cast<MiniMapComponent*>(minimaps->front())->Render(&renderer, world, view);
}
