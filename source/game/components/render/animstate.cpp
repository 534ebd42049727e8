/*
 * Keeps an entity's animation choice (bank, build, name, mode, time, facing) and mirrors it into
 * one AnimNode, which finds the animation and draws it. Most setters store their value and end in
 * ApplyAnimation, which rereads the facing, hands the whole choice to the node and marks it dirty.
 * Update advances the time, then follows the facing, then moves the queue on and last sends the
 * events; later steps depend on the earlier ones. Picking runs the other way: a ray is taken back
 * through the node's draw matrix into the plane of the current frame. Without a renderer or
 * animation manager there is no node, and FoundAnim then answers null, which the queries rely on.
 */
#include "game/components/render/animstate.h"

#include "animlib/animmanager.h"
#include "game/components/componentcontext.h"
#include "game/components/transform.h"
#include "game/components/ui/uitransform.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "systemlib/logger.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cmath>

namespace
{
// Animation units to world units: an element 300 units wide is 2 world units wide. SetScale in the
// script binding multiplies by the same factor, so a script scale of 1 gives this size.
constexpr float kWorldAnimScale = 1.0f / 150.0f;

// Lets lower_bound search mHidden by a bare hash. Hide and Show both depend on that list staying
// sorted by hash.
auto ByHash = [](const HashedString& h, uint32_t hash) { return h.GetHash() < hash; };
} // namespace

::ComponentID AnimStateComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("animstate");
    return id;
}

// Withdraws the entity's pickable pointer before this object goes, but leaves it alone when
// another pickable has been registered since.
AnimStateComponent::~AnimStateComponent()
{
    if (Entity* entity = GetEntity(); entity && entity->GetPickable() == this)
        entity->SetPickable(nullptr);
}

// Null when the component has no host or the host has no owner, so callers test the result before
// use.
AnimManager* AnimStateComponent::GetAnimManager() const
{
    const SimHost* sim = GetComponentHost(*this);
    return sim && sim->GetOwner() ? sim->GetOwner()->GetAnimManager() : nullptr;
}

void AnimStateComponent::SetBloomEffect(const char* name)
{
    if (!mNode)
        return;
    // The first character is read without a null test, so the name must be a real string, if an
    // empty one.
    if (!*name)
    {
        mNode->SetBloomEffectHandle(INVALID_RESOURCE_HANDLE);
        return;
    }
    GameRenderer* renderer = GetComponentRenderer(*this);
    const ResourceHandle h = renderer ? renderer->GetEffectManager()->Find(name) : INVALID_RESOURCE_HANDLE;
    // Reached both for an unknown name and for a missing renderer; returning here keeps the effect
    // the node already has.
    if (h == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_SIM, "SetBloomEffectHandle: the effect %s is not loaded", name);
        return;
    }
    mNode->SetBloomEffectHandle(h);
}

// Reads exactly four floats from the caller's array. The values are stored on the node alone, so a
// call made before there is a node leaves nothing behind.
void AnimStateComponent::SetEffectParams(const float params[4])
{
    if (!mNode)
        return;
    std::copy(params, params + 4, mNode->mEffectParams);
    mNode->mEffectParamsSet = true;
    // Only the effect-parameter effect reads them; without it (its file
    // missing, logged at its load) the node keeps drawing as it did.
    const GameRenderer* renderer = GetComponentRenderer(*this);
    const ResourceHandle effect = renderer ? renderer->GetEffectParamsAnimEffect() : INVALID_RESOURCE_HANDLE;
    if (effect != INVALID_RESOURCE_HANDLE)
        mNode->SetEffectHandles(effect, effect);
}

// Unlike SetBloomEffect, an empty name is no request to clear: it is looked up like any other
// name.
void AnimStateComponent::SetErosionTexture(const char* name)
{
    if (!mNode)
        return;
    GameRenderer* renderer = GetComponentRenderer(*this);
    const ResourceHandle h = renderer ? renderer->GetTextureManager()->Find(name) : INVALID_RESOURCE_HANDLE;
    if (h == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_SIM, "SetErosionTexture: the texture %s is not loaded", name);
        return;
    }
    mNode->SetErosionTexture(h);
}

// Chooses between world and interface drawing by whether a Transform exists; an entity with both
// kinds of transform counts as a world one. mTransform and mUI must be set before ApplyAnimation,
// which takes the facing from them.
void AnimStateComponent::OnAddedToEntity()
{
    Entity* entity = GetEntity();
    mTransform = entity->GetComponent<Transform>();
    mUI = entity->GetComponent<UITransform>() != nullptr;
    // Drops a node from an earlier call before the early return below, so no stale node stays when
    // there is no renderer.
    mNode.reset();
    entity->SetPickable(this);
    GameRenderer* renderer = GetComponentRenderer(*this);
    AnimManager* anims = GetAnimManager();
    if (!renderer || !anims)
        return;
    // The sort id set next is the low 16 bits of the GUID, so it is not unique: GUIDs 5 and 65541
    // both give 5.
    mNode = std::make_unique<AnimNode>(renderer, *anims, ComponentID());
    // Draw order among equal keys follows the entity.
    mNode->SetSortId(static_cast<uint16_t>(entity->GetGUID() & 0xFFFFu));
    if (mTransform)
    {
        if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
            parent->AddChild(mNode.get(), false);
        mNode->SetLayer(3);
        mNode->SetEffectHandles(anims->GetAnimEffect(), anims->GetFadeAnimEffect());
        mNode->mScaleX = mNode->mScaleY = kWorldAnimScale;
    }
    else
    {
        // The interface branch sets no scale, so the node keeps the one it was constructed with,
        // and the same effect serves normal drawing and fading.
        if (SceneGraphNode* parent = GetComponentUIGraphNode(*this))
            parent->AddChild(mNode.get(), false);
        mNode->SetLayer(6);
        mNode->SetEffectHandles(renderer->GetUIAnimEffect(), renderer->GetUIAnimEffect());
    }
    ApplyAnimation();
}

// The facing is refreshed before the node test, so GetFacing and GetLength are right even without
// a node. An entity with neither transform keeps the facing it had.
void AnimStateComponent::ApplyAnimation()
{
    if (mTransform)
        mFacing = mTransform->GetFacing();
    else if (mUI)
        mFacing = ANIM_FACING_NONE;
    if (!mNode)
        return;
    mNode->SetAnimation(mAnimation, mBank, mBuild, mFacing, mPlayMode, mTime);
    mNode->SetDirty();
}

void AnimStateComponent::InvalidateAnimNode()
{
    if (mNode)
        mNode->SetDirty();
}

// An animation that was not found is not done, however much time has passed.
bool AnimStateComponent::AnimDone() const
{
    const Anim* anim = FoundAnim();
    return anim && mTime >= anim->mLength;
}

float AnimStateComponent::GetCurrentLength() const
{
    const Anim* anim = FoundAnim();
    return anim ? anim->mLength : 0.0f;
}

// Asks the manager rather than the node, so it works for an animation that is not playing and for
// a component without a node.
float AnimStateComponent::GetLength(const HashedString& name) const
{
    AnimManager* anims = GetAnimManager();
    const Anim* anim = anims ? anims->FindAnim(mBank, name, mFacing) : nullptr;
    return anim ? anim->mLength : 0.0f;
}

float AnimStateComponent::GetPercent() const
{
    // No animation (or one without length) has no fraction to answer; in
    // percent mode the time already is the fraction.
    const float length = GetCurrentLength();
    if (length <= 0.0f)
        return 0.0f;
    // 0.5 s into a 2 s animation gives 0.25. Update does not wrap the time of a loop, so 3 s into
    // the same animation gives 1.5.
    return mPlayMode == ANIM_PLAY_PERCENT ? mTime : mTime / length;
}

void AnimStateComponent::Update(float dt)
{
    if (mPaused || GetEntity()->IsSleeping())
        return;
    // Taken before the time moves so that crossing the end is seen once. With length 1.0, time
    // 0.95 and a step of 0.1, the time becomes 1.05 and this is still false, so the animation
    // finishes now; on the next tick it is true and nothing is reported.
    const bool wasDone = AnimDone();
    if (mPlayMode != ANIM_PLAY_PERCENT)
    {
        mTime += dt * mDeltaTimeMultiplier;
        // The node is marked dirty just where the picture can change: a loop of one frame and a
        // one-shot that had already ended are left alone.
        const Anim* anim = FoundAnim();
        if (mNode && anim &&
            ((mPlayMode == ANIM_PLAY_LOOP && anim->mNumFrames > 1) || (mPlayMode == ANIM_PLAY_ONCE && !wasDone)))
            mNode->SetDirty();
    }
    // The node gets the new time even when it was not marked dirty, because picking and GetBounds
    // read the time from it.
    if (mNode)
        mNode->SetAnimation(mAnimation, mBank, mBuild, mFacing, mPlayMode, mTime);
    if (mTransform && mTransform->GetFacing() != mFacing)
        ApplyAnimation();

    // Looked up again, since a change of facing just above may have led the node to another
    // animation with another length.
    const Anim* anim = FoundAnim();
    const bool finished = anim && mTime >= anim->mLength && !wasDone;
    // Remembered before the queue is popped. Otherwise taking the last entry would look like an
    // empty queue and "animqueueover" would be sent just as that entry starts.
    const bool queueWasEmpty = mQueue.empty();
    // The second condition starts a queued entry when no animation is chosen. An animation the
    // node cannot find does not finish, so the queue waits behind it.
    if (!mQueue.empty() && (AnimDone() || mAnimation.GetHash() == 0))
    {
        // The overrun is dropped: an animation that ended 0.05 s ago is followed by one starting
        // at 0, not at 0.05.
        mTime = 0.0f;
        mAnimation = mQueue.front();
        // One flag, set by the latest push, serves the whole queue. After pushing A as a one-shot
        // and B as a loop, A also starts in loop mode, but it still gives way to B once its time
        // reaches its length.
        mPlayMode = mQueuedLoop ? ANIM_PLAY_LOOP : ANIM_PLAY_ONCE;
        mQueue.erase(mQueue.begin());
        ApplyAnimation();
    }
    // Sent after the queue has moved on, so a handler that runs at once sees the following
    // animation, and one it starts itself is not replaced by the queue in this tick.
    if (finished)
    {
        GetEntity()->PushEvent("animover");
        if (queueWasEmpty && !mQueuedLoop)
            GetEntity()->PushEvent("animqueueover");
    }
}

// Runs whatever mPaused says and leaves the queue and events alone; the node is marked dirty just
// when the facing has changed.
void AnimStateComponent::PausedUpdate(float)
{
    if (mNode)
        mNode->SetAnimation(mAnimation, mBank, mBuild, mFacing, mPlayMode, mTime);
    if (mTransform && mTransform->GetFacing() != mFacing)
        ApplyAnimation();
}

// Restarts from 0 even when the same animation is already playing, and drops the follow-ups queued
// for the earlier one. mQueuedLoop is set as well because Update reads it to decide on
// "animqueueover".
void AnimStateComponent::PlayAnimation(const HashedString& name, bool loop)
{
    mQueue.clear();
    mAnimation = name;
    mTime = 0.0f;
    mPlayMode = loop ? ANIM_PLAY_LOOP : ANIM_PLAY_ONCE;
    mQueuedLoop = loop;
    ApplyAnimation();
}

void AnimStateComponent::PushAnimation(const HashedString& name, bool loop)
{
    mQueuedLoop = loop;
    // With nothing chosen yet the name plays at once. Otherwise it waits for Update, even if the
    // current animation has already ended.
    if (mAnimation.GetHash() != 0)
        mQueue.push_back(name);
    else
        PlayAnimation(name, loop);
}

// The time and mode are kept, so the same animation name carries on from the same point in the new
// bank.
void AnimStateComponent::SetBank(const HashedString& name)
{
    mBank = name;
    ApplyAnimation();
}

void AnimStateComponent::SetBuild(const HashedString& name)
{
    mBuild = name;
    ApplyAnimation();
}

// The time field now holds the fraction, and Update stops advancing it until PlayAnimation or a
// queued entry changes the mode. The queue is not cleared.
void AnimStateComponent::SetPercent(const HashedString& name, float fraction)
{
    mPlayMode = ANIM_PLAY_PERCENT;
    mAnimation = name;
    mTime = fraction;
    ApplyAnimation();
}

// Jumping to or past the end sends no "animover": the next Update finds the animation already done
// before it moves the time.
void AnimStateComponent::SetTime(float seconds)
{
    mTime = seconds;
    ApplyAnimation();
}

void AnimStateComponent::SetMultColour(float r, float g, float b, float a)
{
    // NaN clamps to 0 like any value below the range.
    auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    mMultColour[0] = clamp01(r);
    mMultColour[1] = clamp01(g);
    mMultColour[2] = clamp01(b);
    mMultColour[3] = clamp01(a);
    // The floats are kept for reading back unrounded and the bytes for drawing. ApplyShade starts
    // from the bytes, so they must be packed first.
    mPackedMultColour = PackedColour::FromFloats(mMultColour[0], mMultColour[1], mMultColour[2], mMultColour[3]);
    ApplyShade();
    ApplyAnimation();
}

void AnimStateComponent::GetMultColourRaw(float out[4]) const
{
    std::copy(mMultColour, mMultColour + 4, out);
}

// The shade is remembered, so a later SetMultColour is darkened by it too.
void AnimStateComponent::OverrideShade(float shade)
{
    mShade = shade;
    ApplyShade();
    ApplyAnimation();
}

void AnimStateComponent::ApplyShade()
{
    if (!mNode)
        return;
    // Starts from the unshaded colour, not from what the node has now, so repeated calls do not
    // darken step by step. A channel of 255 at shade 0.5 gives floor(128.0) = 128; alpha is
    // untouched, and a shade above 1 does not brighten.
    PackedColour c = mPackedMultColour;
    if (!(mShade >= 1.0f))
    {
        // NaN counts as no light at all.
        const float shade = mShade > 0.0f ? mShade : 0.0f;
        c.r = static_cast<uint8_t>(std::floor(c.r * shade + 0.5f));
        c.g = static_cast<uint8_t>(std::floor(c.g * shade + 0.5f));
        c.b = static_cast<uint8_t>(std::floor(c.b * shade + 0.5f));
    }
    mNode->mMultColour = c;
}

void AnimStateComponent::Hide(const HashedString& symbol)
{
    // Finds the symbol or the place that keeps the list sorted. A symbol already hidden is not
    // added twice, so one Show undoes several Hides.
    auto it = std::lower_bound(mHidden.begin(), mHidden.end(), symbol.GetHash(), ByHash);
    if (it == mHidden.end() || it->GetHash() != symbol.GetHash())
        mHidden.insert(it, symbol);
    if (mNode)
        mNode->mHiddenLayers = mHidden;
    ApplyAnimation();
}

void AnimStateComponent::Show(const HashedString& symbol)
{
    auto it = std::lower_bound(mHidden.begin(), mHidden.end(), symbol.GetHash(), ByHash);
    if (it != mHidden.end() && it->GetHash() == symbol.GetHash())
        mHidden.erase(it);
    if (mNode)
        mNode->mHiddenLayers = mHidden;
    ApplyAnimation();
}

void AnimStateComponent::SetManualBB(float x, float y, float width, float height)
{
    // x and y are the centre, in animation units: (0, -50) with size 100 by 100 spans (-50, -100)
    // to (50, 0). A negative size makes a box that no point lies in.
    mManualBox = AABB(Vector3(x - width / 2, y - height / 2, 0.0f), Vector3(x + width / 2, y + height / 2, 0.0f));
    mManualBoxSet = true;
    ApplyAnimation();
}

// Needs a node; the callers make sure of one first. An interface anim has no camera and uses the
// identity view.
void AnimStateComponent::GetDrawMatrix(Matrix4& out) const
{
    // The node's world transform is composed from the scene nodes' own.
    if (const Entity* entity = GetEntity())
        entity->SettlePlacement();
    Matrix4 view = Matrix4::sIdentity;
    if (mTransform)
        if (const SimHost* sim = GetComponentHost(*this))
            sim->GetActiveCameraView().GetViewMatrix(view);
    mNode->GetDrawMatrix(out, mNode->GetWorldTransform(), view);
}

// Without a node the answer is the identity, whose position is the origin. The symbol's matrix
// applies first and the draw matrix then carries the result into the world.
Matrix4 AnimStateComponent::GetSymbolPosition(const HashedString& symbol, const Vector3& offset) const
{
    Matrix4 result = Matrix4::sIdentity;
    if (!mNode)
        return result;
    Matrix4 base, symbolMatrix;
    GetDrawMatrix(base);
    mNode->GetSymbolPosition(symbolMatrix, symbol.GetHash(), symbol.GetText(), offset);
    Matrix4::Multiply(&result, base, symbolMatrix);
    return result;
}

bool AnimStateComponent::HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint)
{
    // For an interface anim the ray starts in front of the screen and runs straight along z
    // through the point.
    Vector3 origin(x, y, -100.0f), direction(0.0f, 0.0f, 1.0f);
    if (mTransform)
    {
        const SimHost* sim = GetComponentHost(*this);
        if (!sim)
            return false;
        sim->GetActiveCameraView().GetScreenRay(x, y, origin, direction);
    }
    return HitTestRay(worldFlag, origin, direction, nullptr, hitPoint);
}

bool AnimStateComponent::HitTestInView(uint8_t worldFlag, float x, float y, const PickView& view, Vector3& hitPoint)
{
    // An interface anim, or a component without a host, has no use for the camera's ray and goes
    // through HitTest instead.
    if (!mTransform || !GetComponentHost(*this))
        return HitTest(worldFlag, x, y, hitPoint);
    return HitTestRay(worldFlag, view.mRayOrigin, view.mRayDirection, &view.mView, hitPoint);
}

bool AnimStateComponent::HitTestRay(uint8_t worldFlag, const Vector3& origin, const Vector3& direction,
                                    const Matrix4* view, Vector3& hitPoint)
{
    // A found animation implies a node, which is why mNode is used below without a test of its
    // own.
    const Anim* anim = FoundAnim();
    if (!anim || !mNode->GetBuild() || (worldFlag != 0) != (mTransform != nullptr))
        return false;
    // Mode and time come from the node, so the frame tested is the one it was last given to show.
    const AnimFrame* frame = anim->GetFrame(mNode->GetPlayMode(), mNode->GetTime());
    if (!frame)
        return false;
    // The ray in animation space, where the frame lies in the plane z = 0.
    Matrix4 draw, inverse;
    if (view)
        mNode->GetDrawMatrix(draw, mNode->GetWorldTransform(), *view);
    else
        GetDrawMatrix(draw);
    InvertMatrix(&inverse, draw);
    Vector4 o, d;
    // The fourth component is 1 for the origin and 0 for the direction, so the matrix's
    // translation moves the point but not the direction.
    Matrix4::TransformVector4(&o, inverse, Vector4(origin.x, origin.y, origin.z, 1.0f));
    Matrix4::TransformVector4(&d, inverse, Vector4(direction.x, direction.y, direction.z, 0.0f));
    // Rejects a ray running along the frame's plane, which would divide by almost zero. The
    // negated comparison also rejects a NaN from a matrix that could not be inverted.
    if (!(std::fabs(d.z) > 1e-12f) || !(o.w != 0.0f))
        return false;
    // Where the ray meets that plane; a frame behind the ray's origin is not hit.
    const float t = -(o.z / o.w) / d.z;
    if (!(t >= 0.0f))
        return false;
    const float lx = o.x / o.w + t * d.x, ly = o.y / o.w + t * d.y;
    // A manual box replaces the frame's own bounds, so it can accept points where the frame draws
    // nothing.
    const AABB& box = mManualBoxSet ? mManualBox : frame->mBounds;
    if (!(box.min.x <= lx && lx <= box.max.x && box.min.y <= ly && ly <= box.max.y))
        return false;
    // The exact test against the drawn elements comes last, after the cheap box test, and is
    // skipped when a box alone is to decide.
    if (!mRayTestOnBB && !mManualBoxSet && !mNode->FindElementAt(lx, ly))
        return false;
    Matrix4::TransformPoint(&hitPoint, draw, Vector3(lx, ly, 0.0f));
    return true;
}

void AnimStateComponent::GetBounds(AABB& out) const
{
    const Anim* anim = FoundAnim();
    const AnimFrame* frame = anim ? anim->GetFrame(mNode->GetPlayMode(), mNode->GetTime()) : nullptr;
    out = frame ? frame->mBounds : AABB::Empty();
}

void AnimStateComponent::GetDebugString(StringBuilder& out)
{
    out.Append("bank: ").Append(mBank.GetText()).Append(" build: ").Append(mBuild.GetText());
    out.Append(" anim: ").Append(mAnimation.GetText()).Append(" ");
    // The frame is rate times time, so it may be fractional: 30 frames per second at 0.55 s shows
    // 16.5.
    if (const Anim* anim = FoundAnim())
        out.Append(anim->mFile ? anim->mFile->GetName().c_str() : "")
            .Append(":")
            .Append(anim->mName.c_str())
            .Append(" Frame: ")
            .Append(anim->mFrameRate * mTime)
            .Append("/")
            .Append(anim->mNumFrames);
    else
        out.Append(" Anim missing! ");
    if (!mNode || !mNode->GetBuild())
        out.Append(" Build missing! ");
}
