#pragma once

// The light buffer pass: the ground the camera sees, lit from above into
// the half-size texture "light_buffer". Each frame it clears the texture to
// the ambient colour, lets the canopy shade it, draws every enabled light
// it is given (additive, subtractive or modulating, in layer order) and,
// when asked, the map's own lighting; then it leaves the texture on sampler
// 3, the ground box in the constant PassConstant::LIGHT_BOX and the ambient
// it was cleared to in PassConstant::LIGHT_AMBIENT for the world pass. It
// rebuilds its texture when the window's size changes (display event 1) and
// asks the game to quit (event 6) when that fails. Main thread only.

#include "renderlib/packedcolour.h"
#include "renderlib/passes/passcamera.h"

#include "mathlib/aabb.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/resourcemanager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GameRenderer;
struct RenderView;

enum LightType : uint8_t
{
    LIGHT_ADD = 0,
    LIGHT_SUBTRACT = 1,
    LIGHT_MULTIPLY = 2,
};

// One light as the pass draws it: the light component's fields and its
// entity's world position.
struct PassLight
{
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    float mCalculatedRadius = 1.0f; // half the drawn square, radius of the culling sphere
    float mFalloff = 1.0f;
    float mIntensity = 0.5f;
    float mRadius = 1.0f;
    uint32_t mColour = 0x00FFFFFFu; // 0x00BBGGRR
    uint8_t mType = LIGHT_ADD;
    uint8_t mLayer = 10; // drawing order, low first
    bool mEnabled = true;
};

// The map's own contribution, drawn into the bound light target.
class LightBufferMap
{
public:
    virtual ~LightBufferMap() = default;
    virtual void RenderToLightBuffer(GameRenderer& renderer, const Matrix4& world, const RenderView& view) = 0;
};

// Where the pass finds the map: the world of the current simulation.
class LightMapWorld
{
public:
    virtual ~LightMapWorld() = default;
    // How many map components there are; with exactly one, its entity's id.
    virtual uint32_t FindMaps(uint32_t& entity) = 0;
    // The map component of that entity; null when the entity is gone or has none.
    virtual LightBufferMap* FindMap(uint32_t entity) = 0;
};

// The canopy's shade, drawn after the ambient clear and before the lights.
class LightBufferCanopy
{
public:
    virtual ~LightBufferCanopy() = default;
    virtual void Render(PackedColour ambient) = 0;
};

class LightBuffer : public EventListener
{
public:
    // Subscribes to display event 1 and makes the quad, its layout, the two
    // effects and the target; a target that cannot be made dispatches event 6.
    LightBuffer(GameRenderer& renderer, EventDispatcher* displayEvents);
    // Releases the target, the quad, the layout and the effects.
    ~LightBuffer() override;
    LightBuffer(const LightBuffer&) = delete;
    LightBuffer& operator=(const LightBuffer&) = delete;

    // Remakes the texture and target at half the back buffer's size; false
    // when the texture cannot be made (nothing is kept then).
    bool RebuildTarget();

    // Draws the frame's light buffer. lights may be null (count 0); world may
    // be null (no map lighting). Without a target nothing is drawn or pushed.
    void Render(const PassLight* lights, size_t count, PackedColour ambient, const PassCamera& camera,
                LightMapWorld* world);
    // Pops the ground box and ambient constants once the world is drawn.
    void Unbind();

    // Map lighting: wanted from now on, or not. While wanted and there is
    // not exactly one map, the pass waits and draws none.
    void EnableMapLighting();
    void DisableMapLighting();
    bool IsMapLightingRequested() const { return mMapLightingRequested; }

    // The canopy renderer, owned; null draws no canopy.
    void SetCanopy(std::unique_ptr<LightBufferCanopy> canopy) { mCanopy = std::move(canopy); }
    LightBufferCanopy* GetCanopy() const { return mCanopy.get(); }

    // Display event 1: RebuildTarget, event 6 on failure; true for 1 only.
    bool OnEvent(const GameEvent& event) override;

    ResourceHandle GetTexture() const { return mTexture; }
    ResourceHandle GetTarget() const { return mTarget; }
    const AABB& GetGroundBox() const { return mGroundBox; }

    // The ground the camera sees: where the corner rays meet y = 0, each
    // followed at most the far distance (a ray that never comes down ends
    // there), extents at least kMinExtent so the box's inverse is finite.
    static AABB ComputeGroundBox(const PassCamera& camera);
    // The light's per-light constants (position, colour, intensity-radius-
    // falloff, logarithms); false when the light adds nothing (intensity not
    // above 0) or a value is not finite. ln(intensity) is kept at least
    // kMinLog away from 0, so falloff / ln(intensity) stays finite.
    static bool ComputeLightConstants(const PassLight& light, float position[3], float colour[3], float params[3],
                                      float logs[3]);

    static constexpr float kMinExtent = 0.001f;
    static constexpr float kMinLog = 0.001f;

private:
    void ReleaseTarget();
    void DrawLights(const PassLight* lights, size_t count, const PassCamera& camera);
    void DrawMap(const PassCamera& camera, LightMapWorld* world);

    GameRenderer& mRenderer;
    EventDispatcher* mDispatcher;
    AABB mGroundBox = AABB::Empty();
    bool mMapLightingRequested = false;
    // The map's entity, found again every frame; kNoEntity while none is known.
    static constexpr uint32_t kNoEntity = 0xFFFFFFFFu;
    uint32_t mMapEntity = kNoEntity;
    bool mWarnedMaps = false;
    bool mWarnedType = false;
    bool mBoxPushed = false;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mQuad = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAdditiveEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mModulatingEffect = INVALID_RESOURCE_HANDLE;
    std::unique_ptr<LightBufferCanopy> mCanopy;
    // The frame's lights in layer order; kept, so a frame allocates only
    // when it has more lights than any before.
    std::vector<const PassLight*> mSorted;
};
