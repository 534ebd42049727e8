/*
 * Works out where a user-interface entity stands on the screen. The setters store one value and
 * recompute at once; Recompute turns position, rotation, anchors, scale mode and window size into
 * matrices, gives the local one to the entity's UI node and then goes down through the child UI
 * transforms. Two listeners run the same path when the display or the game reports a change.
 * Attaching creates the node and registers the listeners before the first recompute.
 */
#include "game/components/ui/uitransform.h"

#include "game/components/componentcontext.h"
#include "mathlib/mathutil.h"
#include "renderlib/renderservices.h"
#include "simlib/camera.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "systemlib/eventdispatcher.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

// Whole pixels; a size that is not a sane number of pixels counts as 0.
float WholePixels(float v)
{
    // NaN fails both comparisons and so gives 0 too; 1279.8 gives 1279.
    return (v > 0.0f && v < 1.0e9f) ? std::trunc(v) : 0.0f;
}
} // namespace

UITransform::UITransform()
{
    // OnEvent uses mOwner without a null test, so both links are set here, before OnAddedToEntity
    // can register the listeners.
    mGameListener.mOwner = this;
    mDisplayListener.mOwner = this;
}

::ComponentID UITransform::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("uitransform");
    return id;
}

bool UITransform::DisplayListener::OnEvent(const GameEvent& event)
{
    // Every UI transform hears the reset, and a recompute runs through the
    // subtree, so only the top of each UI tree recomputes: once per element,
    // not once per ancestor.
    const Entity* entity = mOwner->GetEntity();
    const Entity* parent = entity ? entity->GetParent() : nullptr;
    if (!parent || !parent->GetComponent<UITransform>())
        mOwner->UpdateTransform();
    return true;
}

bool UITransform::GameListener::OnEvent(const GameEvent& event)
{
    // Recomputed before the event is pushed, so a script handling "windowresize" reads the new
    // placement.
    mOwner->UpdateTransform();
    if (Entity* entity = mOwner->GetEntity())
        entity->PushEvent("windowresize");
    return false;
}

void UITransform::OnAddedToEntity()
{
    Entity* entity = GetEntity();
    SimHost* sim = entity->GetSim();
    if (EventDispatcher* display = GetComponentDisplayEvents(*this))
        display->AddListener(&mDisplayListener, DISPLAY_EVENT_RESIZE);
    // The node has to exist before the UpdateTransform at the end, or the first local matrix would
    // have nowhere to go.
    entity->CreateUINode();
    if (entity->GetSim() && entity->GetSim()->GetEntityManager())
        entity->GetSim()->GetEntityManager()->SetEntitySleeping(entity, false);
    if (sim && sim->GetOwner() && sim->GetOwner()->GetGameEventDispatcher())
        sim->GetOwner()->GetGameEventDispatcher()->AddListener(&mGameListener, GAME_EVENT_UI);
    entity->SetTransform(this);
    UpdateTransform();
}

void UITransform::SetRotation(float degrees)
{
    // Stored in radians after wrapping, so GetRotationDegrees may answer with an equivalent angle
    // instead of the number passed in.
    mRotation = WrapAngle(degrees * kDegreesToRadians);
    UpdateTransform();
}

float UITransform::GetRotationDegrees() const
{
    return mRotation / kDegreesToRadians;
}

void UITransform::SetHAnchor(uint32_t anchor)
{
    if (anchor > ANCHOR_NONE)
        return;
    mHAnchor = anchor;
    UpdateTransform();
}

void UITransform::SetVAnchor(uint32_t anchor)
{
    if (anchor > ANCHOR_NONE)
        return;
    mVAnchor = anchor;
    UpdateTransform();
}

void UITransform::SetScaleMode(uint32_t mode)
{
    mScaleMode = mode;
    UpdateTransform();
}

void UITransform::SetMaxPropUpscale(float factor)
{
    mMaxPropUpscale = factor;
    UpdateTransform();
}

float UITransform::GetMaxScale() const
{
    return std::max(mScale.x, mScale.y);
}

void UITransform::GetWindowSize(float& width, float& height) const
{
    // The window when there is one, else the main camera's view, whose size
    // follows the window.
    width = height = 0.0f;
    const SimHost* sim = GetComponentHost(*this);
    if (!sim)
        return;
    float w = 0.0f, h = 0.0f;
    if (!sim->GetServices().render || !sim->GetServices().render->GetWindowSize(w, h))
    {
        w = sim->GetCameraView().mWidth;
        h = sim->GetCameraView().mHeight;
    }
    width = WholePixels(w);
    height = WholePixels(h);
}

void UITransform::UpdateTransform()
{
    Recompute();
}

Vector3 UITransform::GetCurrentWorldPosition()
{
    UpdateTransform();
    return mWorldPosition;
}

// The scale is settled before the matrices are composed, and this entity is finished before its
// children start.
void UITransform::Recompute()
{
    float w, h;
    GetWindowSize(w, h);
    // Any anchor on either axis, or any scale mode from 1 to 4, switches the parent's transform
    // off for the whole element, not just for that axis.
    bool inherit = true;
    float ax = 0.0f, ay = 0.0f;
    if (mHAnchor != ANCHOR_NONE || mVAnchor != ANCHOR_NONE)
    {
        inherit = false;
        // In a window 1280 wide, centre adds 640, right adds 1280, and left or none adds 0.
        ax = mHAnchor == ANCHOR_CENTRE ? w * 0.5f : mHAnchor == ANCHOR_RIGHT ? w : 0.0f;
        // Measured from the bottom edge: with a height of 720, top adds 720, centre 360, and
        // bottom or none 0.
        ay = mVAnchor == ANCHOR_CENTRE ? h * 0.5f : mVAnchor == ANCHOR_TOP ? h : 0.0f;
    }
    Entity* entity = GetEntity();
    switch (mScaleMode)
    {
    case SCALE_FILL:
    {
        inherit = false;
        AABB box = EmptyBox();
        if (entity)
            entity->GetAABB(box);
        const float bw = box.max.x - box.min.x, bh = box.max.y - box.min.y;
        // Bounds 640 wide in a window 1280 wide give an x scale of 2. An extent of 0 or less keeps
        // scale 1 instead of being divided by.
        mScale = Vector3(bw > 0.0f ? w / bw : 1.0f, bh > 0.0f ? h / bh : 1.0f, 1.0f);
        break;
    }
    case SCALE_PROPORTIONAL:
    {
        inherit = false;
        const float sx = w / kReferenceWidth, sy = h / kReferenceHeight;
        // The smaller ratio wins, so the 1280 by 720 layout fits on both axes. The cap is only
        // looked at from 1 upwards: 2560 by 1440 gives 2, cut to the default 1.5, while 640 by 720
        // gives 0.5 and stays there.
        float s = sy < sx ? sy : sx;
        if (s >= 1.0f)
            s = mMaxPropUpscale < s ? mMaxPropUpscale : s;
        mScale = Vector3(s, s, s);
        break;
    }
    case SCALE_RATIO:
    case SCALE_RATIO_TOO:
        inherit = false;
        // The axes stretch independently: 1920 by 720 gives 1.5 across and 1 up.
        mScale = Vector3(w / kReferenceWidth, h / kReferenceHeight, 1.0f);
        break;
    // mScale is left alone here, so it holds what was last set, including a scale computed by an
    // earlier mode.
    default:
        break;
    }

    Matrix4 t, r;
    Matrix4::Translation(&t, mPosition.x + ax, mPosition.y + ay, mPosition.z);
    // RotationZ is given degrees, so the stored radians are converted back.
    Matrix4::RotationZ(&r, mRotation / kDegreesToRadians);
    ComposeMatrices(t, r, entity && inherit ? entity->GetParent() : nullptr);
    if (!entity)
        return;
    entity->UpdateCachedPosition();
    if (SceneNode* node = entity->GetUINode())
    {
        // The node's flag has to agree with the parent passed to ComposeMatrices above, or the
        // drawn place and the computed world position would part.
        if (node->GetInheritParentTransform() != inherit)
            node->SetInheritParentTransform(inherit);
        node->SetLocalTransform(mLocal);
    }
    // An inheriting child composes with this entity as its parent, so it must come after this
    // entity's own matrices are current.
    for (Entity* child : entity->GetChildren())
        if (UITransform* transform = child->GetComponent<UITransform>())
            transform->Recompute();
}

void UITransform::GetDebugString(StringBuilder& out)
{
    AppendPlacement(out);
    out.Append(") Rot=").Append(mRotation * 180.0f / 3.1415927f);
}
