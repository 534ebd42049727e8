#pragma once

// Particle effects. The emitter never emits by itself: scripts add every
// particle (lifetime, world position relative to the entity, velocity per
// tick), the emitter moves and ages them each simulation tick, and its scene
// node rebuilds a quad per live particle every drawn pass, coloured and
// scaled by two envelopes sampled at the particle's normalised age, and
// draws them all with one draw call.

#include "gamelib/curveenvelope.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameRenderer;
class ParticleBuffer;
class ParticleEmitter;

// One vertex of a particle quad: world position, texture coordinate, colour.
struct ParticleVertex
{
    float x, y, z;
    float u, v;
    PackedColour colour;
};
static_assert(sizeof(ParticleVertex) == 24, "particle vertices are 24 bytes");

// 150 texels of a particle texture span one world unit.
constexpr float kParticleTexelsToWorld = 1.0f / 150.0f;

// The node that draws an emitter's particles: in the "Normal" pass, and in
// the "Bloom" pass too when the emitter asks for it.
class ParticleBufferRenderer : public SceneGraphNode
{
public:
    explicit ParticleBufferRenderer(ParticleEmitter& emitter);
    bool IsTransparent() const override { return true; }
    uint32_t GetSortOrder() const override;
    // The emitter's radius around the node's world translation.
    void GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const override;
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

private:
    ParticleEmitter& mEmitter;
    // Kept from frame to frame, so a steady effect allocates nothing.
    std::vector<ParticleVertex> mVertices;
};

class ParticleEmitter : public Component
{
public:
    // What an add did; every refusal but a full buffer is logged once per emitter.
    enum AddResult
    {
        ADD_OK,
        ADD_FULL,
        ADD_NO_BUFFER,
        ADD_WRONG_ROTATION,
        ADD_TOO_LONG,
        ADD_NO_UV_OFFSETS,
    };

    ParticleEmitter();
    ~ParticleEmitter() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "ParticleEmitter"; }
    void Update(float dt) override;
    // Makes the scene node (with a renderer).
    void OnAddedToEntity() override;
    // Fills unset envelopes with the defaults, makes the buffer anew and
    // hangs the node under the entity's world node.
    void OnPrefabConstructionComplete() override;

    // Adds a particle at the position relative to the entity. Rotating adds
    // need rotation on, the others off; UV adds need a buffer made with UV
    // frames. A plain add into a buffer with UV offsets or rotation gets a
    // zero offset and angle.
    AddResult AddParticle(float lifetime, const Vector3& position, const Vector3& velocity);
    AddResult AddParticleUV(float lifetime, const Vector3& position, const Vector3& velocity, const Vector2& uv);
    AddResult AddRotatingParticle(float lifetime, const Vector3& position, const Vector3& velocity, float angle,
                                  float angularVelocity);
    AddResult AddRotatingParticleUV(float lifetime, const Vector3& position, const Vector3& velocity, float angle,
                                    float angularVelocity, const Vector2& uv);

    // Drops the buffer with its particles and makes an empty one of room n
    // (0 to 65535), shaped by the UV-frames and rotation settings.
    void SetMaxNumParticles(uint32_t n);
    // With a live buffer switching on gives it zeroed rotation arrays.
    void SetRotationStatus(bool on);
    void SetAcceleration(const Vector3& a) { mAcceleration = a; }
    // Clamped to 0..1 (NaN reads as 0).
    void SetDragCoefficient(float d);
    void SetMaxLifetime(float seconds) { mMaxLifetime = seconds; }
    // Both unit vectors (the caller refuses zero ones); camera axes off.
    void SetSpawnVectors(const Vector3& right, const Vector3& up);
    void SetUVFrameSize(float u, float v);
    void SetTexture(ResourceHandle texture, float width, float height);
    void SetEffect(ResourceHandle effect) { mEffect = effect; }
    // The texture and effect of those names, looked up among what the
    // renderer has loaded already; one that is missing is logged and leaves
    // the emitter without it, so it draws nothing rather than stopping.
    // Without a renderer nothing changes.
    void SetRenderResources(const char* textureName, const char* effectName);
    void SetColourEnvelope(const EnvelopeRef& ref) { mColourEnvelope = ref; }
    void SetScaleEnvelope(const EnvelopeRef& ref) { mScaleEnvelope = ref; }
    // The envelope of that name in the game's envelope table, when it is one
    // of the kind; otherwise (no table, no such envelope, another kind) the
    // refusal is logged and the emitter keeps its envelope.
    void SetColourEnvelope(const char* name);
    void SetScaleEnvelope(const char* name);
    void SetSortOrder(int32_t order) { mSortOrder = order; }
    void SetBlendMode(uint32_t mode) { mBlendMode = mode; }
    void EnableBloomPass(bool on) { mBloomPass = on; }
    void EnableDepthTest(bool on) { mDepthTest = on; }
    // Also marks the node's bounds for recomputing.
    void SetRadius(float r);
    void SetLayer(uint32_t layer);
    void ClearAllParticles();
    uint32_t GetNumLiveParticles() const;

    // The envelopes to sample now: the set ones while they are still in the
    // table, else the table's defaults (null without a table).
    const ColourEnvelope* GetColourEnvelope() const;
    const Vector2Envelope* GetScaleEnvelope() const;
    // Six vertices per live particle, in buffer order, for the view: camera
    // axes from the view-projection's rows, or the spawn vectors.
    void BuildVertices(const Matrix4& viewProjection, std::vector<ParticleVertex>& out) const;

    const ParticleBuffer* GetBuffer() const { return mBuffer.get(); }
    ParticleBufferRenderer* GetRendererNode() const { return mNode.get(); }
    float GetMaxLifetime() const { return mMaxLifetime; }
    float GetDragCoefficient() const { return mDrag; }
    int32_t GetSortOrder() const { return mSortOrder; }
    uint32_t GetBlendMode() const { return mBlendMode; }
    bool IsBloomPassEnabled() const { return mBloomPass; }
    bool IsDepthTestEnabled() const { return mDepthTest; }
    bool IsRotationEnabled() const { return mEnableRotation; }
    bool HasUVFrames() const { return mUVFrames; }
    float GetRadius() const { return mRadius; }
    uint32_t GetLayer() const { return mLayer; }
    ResourceHandle GetTexture() const { return mTexture; }
    ResourceHandle GetEffect() const { return mEffect; }
    uint32_t GetMaxNumParticles() const { return mMaxParticles; }

private:
    // The checks every add shares; ADD_OK when the particle may go in.
    AddResult CheckAdd(float lifetime, bool rotating, bool withUV);
    AddResult Refuse(AddResult why);
    Vector3 ToWorld(const Vector3& position) const;
    void MakeBuffer();

    float mMaxLifetime = 1.0f;
    int32_t mSortOrder = 0;
    float mAngularDrag = 0.0f;
    float mAngularAcceleration = 0.0f;
    float mDrag = 0.0f;
    Vector3 mAcceleration{0.0f, 0.0f, 0.0f};
    bool mCameraAxes = true;
    bool mBloomPass = false;
    bool mUVFrames = false;
    bool mDepthTest = false;
    bool mEnableRotation = false;
    Vector3 mUp{0.0f, 1.0f, 0.0f};
    Vector3 mRight{1.0f, 0.0f, 0.0f};
    Vector2 mUVFrameSize{1.0f, 1.0f};
    uint32_t mBlendMode = 3;
    EnvelopeRef mColourEnvelope;
    EnvelopeRef mScaleEnvelope;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    float mTextureWidth = 0.0f;
    float mTextureHeight = 0.0f;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mRadius = 0.0f;
    uint32_t mLayer = 3;
    std::unique_ptr<ParticleBufferRenderer> mNode;
    std::unique_ptr<ParticleBuffer> mBuffer;
    uint32_t mMaxParticles = 32;
    // The refusals already logged (one bit per AddResult).
    uint32_t mLoggedRefusals = 0;
};
