#pragma once

// The animation of an entity: which bank, build and animation its AnimNode
// shows, the play mode and time this component advances, a queue of
// follow-up animations, colours and hidden symbols. Each tick it keeps the
// node's facing in step with the entity's Transform and tells the entity's
// scripts "animover" when an animation first passes its end and
// "animqueueover" when a one-shot ends with nothing queued. It is its
// entity's pickable: a point hits where the current frame draws (or inside
// the manual box when one is set). Main thread only.

#include "animlib/animnode.h"
#include "simlib/component.h"
#include "systemlib/hashedstring.h"

#include <memory>
#include <vector>

class AnimManager;
class Transform;

class AnimStateComponent : public Component, public IPickable
{
public:
    static ::ComponentID ComponentID();
    ~AnimStateComponent() override;
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "AnimState"; }
    void GetDebugString(StringBuilder& out) override;
    void Update(float dt) override;
    // While the game is paused: the time stands, the facing still follows.
    void PausedUpdate(float dt) override;
    // Makes the node under the entity's world node (with a Transform) or its
    // interface node; without a renderer there is no node and nothing shows.
    void OnAddedToEntity() override;

    // A world anim answers world picks only, through the active camera's ray
    // and the very matrix the node draws with; an interface anim answers
    // screen picks only. The hit point is in the world (or on the screen).
    bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) override;
    // The same with the pick's own ray and view matrix (the active camera's,
    // worked out once for the whole pick).
    bool HitTestInView(uint8_t worldFlag, float x, float y, const PickView& view, Vector3& hitPoint) override;
    // The current frame's box in animation space (the manual box is not
    // used); the empty box without a found animation.
    void GetBounds(AABB& out) const override;
    // The radius of the sphere about the entity that the picker tests
    // against the view before asking HitTest: 5 for every anim.
    float GetPickDepth() const override { return 5.0f; }

    void PlayAnimation(const HashedString& name, bool loop);
    void PushAnimation(const HashedString& name, bool loop);
    void SetBank(const HashedString& name);
    void SetBuild(const HashedString& name);
    void SetPercent(const HashedString& name, float fraction);
    void SetTime(float seconds);
    void SetDeltaTimeMultiplier(float factor) { mDeltaTimeMultiplier = factor; }
    void SetPaused(bool paused) { mPaused = paused; }
    bool IsPaused() const { return mPaused; }
    void SetRayTestOnBB(bool flag) { mRayTestOnBB = flag; }

    // True when the animation is found and its time has reached its length.
    bool AnimDone() const;
    // The found animation's length in seconds, 0 without one.
    float GetCurrentLength() const;
    // The length of that animation of the current bank at the current facing; 0 when not found.
    float GetLength(const HashedString& name) const;
    // time / length; 0 without a found animation.
    float GetPercent() const;
    bool IsCurrentAnimation(const HashedString& name) const { return name.GetHash() == mAnimation.GetHash(); }

    void SetMultColour(float r, float g, float b, float a);
    void GetMultColourRaw(float out[4]) const;
    void OverrideShade(float shade);

    void Hide(const HashedString& symbol);
    void Show(const HashedString& symbol);
    const std::vector<HashedString>& GetHiddenSymbols() const { return mHidden; }
    void SetManualBB(float x, float y, float width, float height);

    // The world matrix of the first element of the current frame drawing
    // the symbol, moved by the offset in its space; its translation is the
    // symbol's world position.
    Matrix4 GetSymbolPosition(const HashedString& symbol, const Vector3& offset) const;

    void InvalidateAnimNode();
    uint32_t GetFacing() const { return mFacing; }
    float GetTime() const { return mTime; }
    uint32_t GetPlayMode() const { return mPlayMode; }
    size_t GetQueueLength() const { return mQueue.size(); }
    // Null without a renderer.
    AnimNode* GetNode() const { return mNode.get(); }
    AnimManager* GetAnimManager() const;
    // The node's bloom effect: the effect of that name among those the
    // renderer has loaded; an empty name clears it. A name that is not loaded
    // is logged and leaves the effect as it was. Nothing without a node.
    void SetBloomEffect(const char* name);
    // The node's four effect parameters, in use from now on: the node then
    // draws, normally and while eroding, with the renderer's
    // effect-parameter animation effect. Nothing without a node.
    void SetEffectParams(const float params[4]);
    // The node's erosion texture: the texture of that name among those
    // loaded; one that is not loaded is logged and leaves it as it was.
    void SetErosionTexture(const char* name);

private:
    void ApplyAnimation();
    // The hit of a ray (world or screen) on the current frame, placed as the
    // node draws it under the view matrix (null: GetDrawMatrix's own).
    bool HitTestRay(uint8_t worldFlag, const Vector3& origin, const Vector3& direction, const Matrix4* view,
                    Vector3& hitPoint);
    void ApplyShade();
    // The matrix the node draws with now (the active camera's view for a world anim).
    void GetDrawMatrix(Matrix4& out) const;
    const Anim* FoundAnim() const { return mNode ? mNode->GetAnim() : nullptr; }

    float mTime = 0.0f;
    float mDeltaTimeMultiplier = 1.0f;
    HashedString mAnimation;
    HashedString mBank;
    HashedString mBuild;
    uint32_t mPlayMode = 0;
    bool mQueuedLoop = true;
    bool mRayTestOnBB = false;
    bool mPaused = false;
    float mMultColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    PackedColour mPackedMultColour{255, 255, 255, 255};
    float mShade = 1.0f;
    std::unique_ptr<AnimNode> mNode;
    std::vector<HashedString> mQueue;
    uint32_t mFacing = ANIM_FACING_NONE;
    Transform* mTransform = nullptr;
    bool mUI = false;
    std::vector<HashedString> mHidden;
    AABB mManualBox = AABB::Empty();
    bool mManualBoxSet = false;
};
