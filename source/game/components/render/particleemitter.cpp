/*
 * Stores, moves and draws the particles that callers add. An add goes through the shared checks,
 * is shifted by the entity's position and lands in the ParticleBuffer; Update steps that buffer,
 * and the scene node turns the live particles into triangles when a pass draws it. The buffer
 * first appears in OnPrefabConstructionComplete or SetMaxNumParticles, and whether it has UV
 * offsets is settled at that moment, so SetUVFrameSize has to come earlier. Rotation arrays can
 * still be added later. Without a renderer there is no node, but the particles are simulated all
 * the same.
 */
#include "game/components/render/particleemitter.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/particlebuffer.h"
#include "renderlib/rendermanagers.h"
#include "simlib/entity.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <cmath>

namespace
{
// The text promises that the emitter keeps its envelope, so a caller must leave its ref alone
// after this.
void LogRefusedEnvelope(const char* method, const char* name, const char* why)
{
    LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter.%s: envelope '%s' %s; the emitter keeps its envelope", method, name,
               why);
}

// The ref of the envelope of kind T under the name, or an unset one (logged).
template <typename T>
EnvelopeRef FindEnvelope(const ParticleEmitter& emitter, const char* name, const char* method)
{
    const EnvelopeTable* table = GetComponentEnvelopes(emitter);
    if (!table)
    {
        LogRefusedEnvelope(method, name, "cannot be looked up without an envelope table");
        return EnvelopeRef();
    }
    const EnvelopeRef ref = table->Find(HashedString(name));
    if (!ref.IsSet())
        LogRefusedEnvelope(method, name, "does not exist");
    else if (!table->Get<T>(ref))
    {
        LogRefusedEnvelope(method, name, "is of another kind");
        // The ref found is a set one, and the callers test nothing but IsSet, so returning it
        // would install an envelope of the wrong kind.
        return EnvelopeRef();
    }
    return ref;
}

constexpr float kPi = 3.1415927f;

Vector3 Unit(const Vector3& v)
{
    // A zero vector, or one whose length is NaN, fails the comparison and comes back unchanged
    // instead of being divided.
    const float length = Vector3::Length(v);
    return length > 0.0f ? v / length : v;
}

// v turned by the angle (radians) about the unit axis a.
Vector3 Rotate(const Vector3& v, const Vector3& a, float cosine, float sine)
{
    // Rodrigues' rotation formula; it keeps the length of v only if the axis has length one.
    // Turning (1, 0, 0) by 90 degrees about (0, 0, 1) has cosine 0 and sine 1, which leaves the
    // cross product, (0, 1, 0).
    return v * cosine + a * (Vector3::Dot(a, v) * (1.0f - cosine)) + Vector3::Cross(a, v) * sine;
}

// ADD_OK and ADD_FULL have no text because Refuse does not log a full buffer. A new refusal needs
// a case here, or its log line ends without a reason.
const char* RefusalText(ParticleEmitter::AddResult why)
{
    switch (why)
    {
    case ParticleEmitter::ADD_NO_BUFFER:
        return "the emitter has no particle buffer yet (before its prefab completes or SetMaxNumParticles)";
    case ParticleEmitter::ADD_WRONG_ROTATION:
        return "the add does not match the emitter's rotation status";
    case ParticleEmitter::ADD_TOO_LONG:
        return "the lifetime is not within the emitter's maximum lifetime";
    case ParticleEmitter::ADD_NO_UV_OFFSETS:
        return "the particle buffer was made without UV frames";
    default:
        return "";
    }
}
} // namespace

ParticleBufferRenderer::ParticleBufferRenderer(ParticleEmitter& emitter) : mEmitter(emitter)
{
    // Picks up a layer that was set before the node existed; later changes arrive through
    // ParticleEmitter::SetLayer.
    SetLayer(emitter.GetLayer());
}

uint32_t ParticleBufferRenderer::GetSortOrder() const
{
    // Keeps the low three bits, so the result is 0 to 7: an order of 9 becomes 1, and -1 becomes
    // 7.
    return static_cast<uint32_t>(mEmitter.GetSortOrder()) & 7u;
}

void ParticleBufferRenderer::GetBounds(AABB& out, const Matrix4& world, const Matrix4&) const
{
    // The box is a cube of half side r and is not measured from the particles, so the radius set
    // on the emitter has to cover how far they travel.
    const float r = mEmitter.GetRadius();
    // The translation sits in the last column of the row-major matrix.
    const Vector3 at(world.m[3], world.m[7], world.m[11]);
    out = AABB(at - Vector3(r, r, r), at + Vector3(r, r, r));
}

void ParticleBufferRenderer::Render(GameRenderer* renderer, const Matrix4&, const RenderView& view)
{
    PROFILE_SCOPE("ParticleBufferRenderer::DoRender");
    const uint32_t pass = renderer->GetRenderPass();
    if (pass != RENDER_PASS_NORMAL && !(pass == RENDER_PASS_BLOOM && mEmitter.IsBloomPassEnabled()))
        return;
    // Without its texture and effect (none set, or not loaded) there is
    // nothing to draw with.
    if (mEmitter.GetNumLiveParticles() == 0 || mEmitter.GetTexture() == INVALID_RESOURCE_HANDLE ||
        mEmitter.GetEffect() == INVALID_RESOURCE_HANDLE)
        return;
    mEmitter.BuildVertices(view.mProjectionView, mVertices);
    // The renderer's stream buffer, refilled: nothing is made or freed per frame.
    const ResourceHandle vb =
        renderer->StreamVertices(sizeof(ParticleVertex), static_cast<uint32_t>(mVertices.size()), mVertices.data());
    // Leaving before the push below means there is no shader constant to take off again.
    if (vb == INVALID_RESOURCE_HANDLE)
        return;
    static const uint32_t kMatrixPVW = StringHash("matrixpvw");
    renderer->SetDepthTest(mEmitter.IsDepthTestEnabled() ? 3 : 8);
    renderer->SetBlendMode(mEmitter.GetBlendMode());
    renderer->PushShaderConstantMatrix(kMatrixPVW, view.mProjectionView);
    renderer->SetTexture(0, mEmitter.GetTexture());
    renderer->SetEffect(mEmitter.GetEffect());
    renderer->SetVertexBuffer(vb);
    renderer->SetVertexDescription(renderer->GetVertexDescription(VERTEX_POS3_UV2_DIFFUSE));
    // The vertices are already in world space, so the matrix is the identity; the node's own world
    // matrix would shift the particles a second time.
    renderer->DrawWithWorldMatrix(Matrix4::sIdentity, 0, PRIMITIVE_TRIANGLES);
    // Pairs with the push above; a return added between the two would leave the constant on the
    // stack.
    renderer->PopShaderConstantByName(kMatrixPVW);
    // Goes back to the value used for emitters without a depth test, so an emitter that wants one
    // does not pass its setting on to later draws.
    renderer->SetDepthTest(8);
}

ParticleEmitter::ParticleEmitter() = default;

// Defined here because the header only forward-declares ParticleBuffer, and unique_ptr needs the
// complete type to delete it.
ParticleEmitter::~ParticleEmitter() = default;

::ComponentID ParticleEmitter::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("particleemitter");
    return id;
}

void ParticleEmitter::Update(float dt)
{
    const Entity* entity = GetEntity();
    // While the entity sleeps its particles neither move nor age; they carry on from the same
    // state when it wakes.
    if (!mBuffer || (entity && entity->IsSleeping()))
        return;
    mBuffer->Update(dt, mAcceleration, mDrag, mAngularAcceleration, mAngularDrag);
}

void ParticleEmitter::OnAddedToEntity()
{
    // Drops any earlier node first, so an emitter added where there is no renderer ends up with
    // none. The new node is not in the scene graph until the prefab completes.
    mNode.reset();
    if (GetComponentRenderer(*this))
        mNode = std::make_unique<ParticleBufferRenderer>(*this);
}

void ParticleEmitter::OnPrefabConstructionComplete()
{
    if (const EnvelopeTable* table = GetComponentEnvelopes(*this))
    {
        // Filling only unset refs preserves an envelope chosen while the prefab was being built.
        if (!mColourEnvelope.IsSet())
            mColourEnvelope = table->GetDefaultColourRef();
        if (!mScaleEnvelope.IsSet())
            mScaleEnvelope = table->GetDefaultScaleRef();
    }
    // Settings made during construction, such as UV frames, shape this buffer. It replaces one
    // that SetMaxNumParticles may have made earlier, along with any particles in it.
    MakeBuffer();
    // The graph receives a plain pointer, while the emitter goes on owning the node through mNode.
    if (mNode)
        if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
            parent->AddChild(mNode.get(), false);
}

void ParticleEmitter::MakeBuffer()
{
    // The UV-frames setting is read here alone. If it is switched on after the buffer is made, UV
    // adds are refused with ADD_NO_UV_OFFSETS until SetMaxNumParticles makes a new one.
    mBuffer = std::make_unique<ParticleBuffer>(mMaxParticles, mUVFrames);
    if (mEnableRotation)
        mBuffer->EnableRotation();
}

void ParticleEmitter::SetMaxNumParticles(uint32_t n)
{
    // A larger request is cut to the limit without a message.
    mMaxParticles = n < ParticleBuffer::kMaxCapacity ? n : ParticleBuffer::kMaxCapacity;
    MakeBuffer();
}

void ParticleEmitter::SetRotationStatus(bool on)
{
    mEnableRotation = on;
    // Switching off changes only the flag: the buffer keeps its rotation arrays, plain adds store
    // zero angles in them, and BuildVertices stops reading them.
    if (on && mBuffer && !mBuffer->HasRotation())
        mBuffer->EnableRotation();
}

void ParticleEmitter::SetDragCoefficient(float d)
{
    // NaN fails the first comparison, which is how it ends up as 0; 1.5 becomes 1.
    mDrag = d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
}

void ParticleEmitter::SetSpawnVectors(const Vector3& right, const Vector3& up)
{
    // Each vector is scaled to length one, but the pair is not made perpendicular, so slanted
    // vectors give slanted quads.
    mRight = Unit(right);
    mUp = Unit(up);
    // No method of the emitter sets this flag again, so the fixed axes stay for the rest of its
    // life.
    mCameraAxes = false;
}

void ParticleEmitter::SetUVFrameSize(float u, float v)
{
    // The frame size takes effect at the next BuildVertices, where it scales the quad as well as
    // the texture coordinates.
    mUVFrameSize = Vector2(u, v);
    mUVFrames = true;
}

void ParticleEmitter::SetColourEnvelope(const char* name)
{
    const EnvelopeRef ref = FindEnvelope<ColourEnvelope>(*this, name, "SetColourEnvelope");
    if (ref.IsSet())
        SetColourEnvelope(ref);
}

void ParticleEmitter::SetScaleEnvelope(const char* name)
{
    const EnvelopeRef ref = FindEnvelope<Vector2Envelope>(*this, name, "SetScaleEnvelope");
    if (ref.IsSet())
        SetScaleEnvelope(ref);
}

void ParticleEmitter::SetRenderResources(const char* textureName, const char* effectName)
{
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (!renderer)
        return; // nothing is drawn without a renderer
    const ResourceHandle texture = renderer->GetTextureManager()->Find(textureName);
    const ResourceHandle effect = renderer->GetEffectManager()->Find(effectName);
    if (texture == INVALID_RESOURCE_HANDLE)
        LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter.SetRenderResources: texture '%s' is not loaded", textureName);
    if (effect == INVALID_RESOURCE_HANDLE)
        LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter.SetRenderResources: effect '%s' is not loaded", effectName);
    // BuildVertices needs the size in texels to size the quads. A missing texture gets size 0, and
    // its invalid handle replaces the earlier one, which makes Render skip the emitter.
    const HWTexture* hw =
        texture != INVALID_RESOURCE_HANDLE ? renderer->GetTextureManager()->GetResource(texture) : nullptr;
    SetTexture(texture, hw ? static_cast<float>(hw->GetWidth()) : 0.0f,
               hw ? static_cast<float>(hw->GetHeight()) : 0.0f);
    SetEffect(effect);
}

void ParticleEmitter::SetTexture(ResourceHandle texture, float width, float height)
{
    mTexture = texture;
    mTextureWidth = width;
    mTextureHeight = height;
}

void ParticleEmitter::SetRadius(float r)
{
    mRadius = r;
    if (mNode)
        mNode->SetDirty();
}

void ParticleEmitter::SetLayer(uint32_t layer)
{
    mLayer = layer;
    if (mNode)
        mNode->SetLayer(layer);
}

void ParticleEmitter::ClearAllParticles()
{
    if (mBuffer)
        mBuffer->Clear();
}

uint32_t ParticleEmitter::GetNumLiveParticles() const
{
    // Counting a missing buffer as zero particles is what lets Render and BuildVertices return
    // before they touch mBuffer.
    return mBuffer ? mBuffer->GetCount() : 0;
}

ParticleEmitter::AddResult ParticleEmitter::Refuse(AddResult why)
{
    // Each reason has its own bit, so one kind of refusal does not silence another: ADD_TOO_LONG
    // is 4 and uses the bit 1 << 4 = 16.
    if (why != ADD_FULL && !(mLoggedRefusals & (1u << why)))
    {
        mLoggedRefusals |= 1u << why;
        const Entity* entity = GetEntity();
        // An emitter without an entity is logged as -1.
        LogMessage(LOG_ERROR, LOG_SIM, "ParticleEmitter of entity %d: particle refused: %s",
                   entity ? static_cast<int32_t>(entity->GetGUID()) : -1, RefusalText(why));
    }
    return why;
}

ParticleEmitter::AddResult ParticleEmitter::CheckAdd(float lifetime, bool rotating, bool withUV)
{
    // The rotation and lifetime checks need no buffer and come first, so a wrong add is reported
    // as such even before a buffer exists. The checks after the null test read the buffer, so they
    // have to stay below it.
    if (rotating != mEnableRotation)
        return Refuse(ADD_WRONG_ROTATION);
    // NaN fails too.
    if (!(lifetime <= mMaxLifetime))
        return Refuse(ADD_TOO_LONG);
    if (!mBuffer)
        return Refuse(ADD_NO_BUFFER);
    // A rotating add writes an angle and an angular velocity, so the arrays must be there before
    // ADD_OK is returned.
    if (rotating && !mBuffer->HasRotation())
        mBuffer->EnableRotation();
    if (withUV && !mBuffer->HasUVOffsets())
        return Refuse(ADD_NO_UV_OFFSETS);
    // The buffer's own room, whatever the setting says.
    if (mBuffer->GetCount() >= mBuffer->GetCapacity())
        return ADD_FULL;
    return ADD_OK;
}

Vector3 ParticleEmitter::ToWorld(const Vector3& position) const
{
    const Entity* entity = GetEntity();
    // Only the entity's position is added, not its rotation or scale. It happens once, at the add,
    // so particles already in the buffer do not follow an entity that moves on.
    return entity ? position + entity->GetPosition() : position;
}

ParticleEmitter::AddResult ParticleEmitter::AddParticle(float lifetime, const Vector3& position,
                                                        const Vector3& velocity)
{
    const AddResult check = CheckAdd(lifetime, false, false);
    if (check != ADD_OK)
        return check;
    // A buffer shaped for more gets zeros in the arrays this add does not fill.
    const Vector3 p = ToWorld(position);
    if (mBuffer->HasRotation() && mBuffer->HasUVOffsets())
        mBuffer->AddRotatingParticleUV(lifetime, p, velocity, 0.0f, 0.0f, Vector2());
    else if (mBuffer->HasRotation())
        mBuffer->AddRotatingParticle(lifetime, p, velocity, 0.0f, 0.0f);
    else if (mBuffer->HasUVOffsets())
        mBuffer->AddParticleUV(lifetime, p, velocity, Vector2());
    else
        mBuffer->AddParticle(lifetime, p, velocity);
    return ADD_OK;
}

ParticleEmitter::AddResult ParticleEmitter::AddParticleUV(float lifetime, const Vector3& position,
                                                          const Vector3& velocity, const Vector2& uv)
{
    const AddResult check = CheckAdd(lifetime, false, true);
    if (check != ADD_OK)
        return check;
    const Vector3 p = ToWorld(position);
    // A buffer can still have rotation arrays after rotation was switched off; the particle then
    // gets a zero angle and zero angular velocity.
    if (mBuffer->HasRotation())
        mBuffer->AddRotatingParticleUV(lifetime, p, velocity, 0.0f, 0.0f, uv);
    else
        mBuffer->AddParticleUV(lifetime, p, velocity, uv);
    return ADD_OK;
}

ParticleEmitter::AddResult ParticleEmitter::AddRotatingParticle(float lifetime, const Vector3& position,
                                                                const Vector3& velocity, float angle,
                                                                float angularVelocity)
{
    const AddResult check = CheckAdd(lifetime, true, false);
    if (check != ADD_OK)
        return check;
    const Vector3 p = ToWorld(position);
    // The zero offset places the particle's frame at the origin of the texture coordinates.
    if (mBuffer->HasUVOffsets())
        mBuffer->AddRotatingParticleUV(lifetime, p, velocity, angle, angularVelocity, Vector2());
    else
        mBuffer->AddRotatingParticle(lifetime, p, velocity, angle, angularVelocity);
    return ADD_OK;
}

ParticleEmitter::AddResult ParticleEmitter::AddRotatingParticleUV(float lifetime, const Vector3& position,
                                                                  const Vector3& velocity, float angle,
                                                                  float angularVelocity, const Vector2& uv)
{
    const AddResult check = CheckAdd(lifetime, true, true);
    if (check != ADD_OK)
        return check;
    // No choice of call is needed: CheckAdd has made sure that the buffer has both rotation arrays
    // and UV offsets.
    mBuffer->AddRotatingParticleUV(lifetime, ToWorld(position), velocity, angle, angularVelocity, uv);
    return ADD_OK;
}

const ColourEnvelope* ParticleEmitter::GetColourEnvelope() const
{
    const EnvelopeTable* table = GetComponentEnvelopes(*this);
    if (!table)
        return nullptr;
    // The ref is looked up at each call, and the default stands in when that fails. The stored ref
    // is left as it is.
    const ColourEnvelope* envelope = table->Get<ColourEnvelope>(mColourEnvelope);
    return envelope ? envelope : table->GetDefaultColour();
}

const Vector2Envelope* ParticleEmitter::GetScaleEnvelope() const
{
    const EnvelopeTable* table = GetComponentEnvelopes(*this);
    if (!table)
        return nullptr;
    // Falls back in the same way as GetColourEnvelope, to the table's default scale.
    const Vector2Envelope* envelope = table->Get<Vector2Envelope>(mScaleEnvelope);
    return envelope ? envelope : table->GetDefaultScale();
}

void ParticleEmitter::BuildVertices(const Matrix4& viewProjection, std::vector<ParticleVertex>& out) const
{
    const uint32_t n = GetNumLiveParticles();
    // Resizing before the early return empties the list when nothing is alive, so no vertices of
    // an earlier frame remain. Ten particles need 60 vertices.
    out.resize(size_t(n) * 6);
    if (n == 0)
        return;
    Vector3 right = mRight, up = mUp, axis;
    if (mCameraAxes)
    {
        const float* m = viewProjection.m;
        // With a symmetric projection, the first three entries of a row point along a camera axis,
        // stretched by the projection's scale. Unit removes that stretch, so the quads keep their
        // size in world units.
        right = Unit(Vector3(m[0], m[1], m[2]));
        up = Unit(Vector3(m[4], m[5], m[6]));
        axis = Unit(Vector3(m[8], m[9], m[10]));
    }
    else
    {
        // Fixed axes turn particles in their own plane.
        axis = Unit(Vector3::Cross(right, up));
    }
    // Half the width of one frame in world units: a texture 300 texels wide with a frame width of
    // 0.5 gives 300 * 0.5 / 150 * 0.5 = 0.5, so the quad is one unit wide at scale 1.
    const Vector3 halfRight = right * (mTextureWidth * 0.5f * kParticleTexelsToWorld * mUVFrameSize.x);
    const Vector3 halfUp = up * (mTextureHeight * 0.5f * kParticleTexelsToWorld * mUVFrameSize.y);
    const ColourEnvelope* colours = GetColourEnvelope();
    const Vector2Envelope* scales = GetScaleEnvelope();
    const PackedColour white(255, 255, 255, 255);
    const Vector2 one(1.0f, 1.0f);

    const Vector3* positions = mBuffer->GetPositions();
    const float* ages = mBuffer->GetAges();
    const float* lifetimes = mBuffer->GetLifetimes();
    const Vector2* uvs = mBuffer->GetUVOffsets();
    // The flag decides, not the buffer, because the arrays outlive a switch to rotation off.
    const float* angles = mEnableRotation ? mBuffer->GetAngles() : nullptr;
    const float fu = mUVFrameSize.x, fv = mUVFrameSize.y;
    ParticleVertex* v = out.data();
    for (uint32_t i = 0; i < n; ++i, v += 6)
    {
        // The age as a share of the lifetime is where both envelopes are sampled: 0.5 seconds into
        // a lifetime of 2 gives 0.25.
        const float t = ages[i] / lifetimes[i];
        // Without an envelope table the particles are drawn white and at scale 1.
        const PackedColour colour = colours ? colours->GetValue(t, white) : white;
        const Vector2 scale = scales ? scales->GetValue(t, one) : one;
        Vector3 r = halfRight * scale.x;
        Vector3 u = halfUp * scale.y;
        if (angles)
        {
            // Stored angles are in degrees, while cos and sin take radians: 90 becomes about
            // 1.571.
            const float theta = angles[i] * kPi / 180.0f;
            const float c = std::cos(theta), s = std::sin(theta);
            // Both half axes turn by the same angle about the same axis, so the quad keeps its
            // shape while it spins.
            r = Rotate(r, axis, c, s);
            u = Rotate(u, axis, c, s);
        }
        const Vector3& p = positions[i];
        // Going round the quad: a is left and up, b right and up, cc right and down, d left and
        // down, as seen along r and u.
        const Vector3 a = p - r + u, b = p + r + u, cc = p + r - u, d = p - r - u;
        // Without UV offsets the quad shows the whole texture; with them, one frame that starts at
        // the particle's offset.
        float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
        if (uvs)
        {
            u0 = uvs[i].x;
            v0 = uvs[i].y;
            u1 = u0 + fu;
            v1 = v0 + fv;
        }
        // The two upper corners take the larger v coordinate and the lower ones the smaller.
        const ParticleVertex va{a.x, a.y, a.z, u0, v1, colour};
        const ParticleVertex vb{b.x, b.y, b.z, u1, v1, colour};
        const ParticleVertex vc{cc.x, cc.y, cc.z, u1, v0, colour};
        const ParticleVertex vd{d.x, d.y, d.z, u0, v0, colour};
        // Two triangles, a-b-c and a-c-d, share the diagonal from a to c. The six entries match
        // the step of the loop and the triangle list that Render draws.
        v[0] = va;
        v[1] = vb;
        v[2] = vc;
        v[3] = va;
        v[4] = vc;
        v[5] = vd;
    }
}
