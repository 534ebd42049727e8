/*
 * Links scene nodes into a tree, walks the visible part of it into keyed render items and tracks
 * which bounds are out of date. The links are plain pointers without ownership, so AddChild,
 * RemoveChild and the destructor must keep the child list and the child's parent pointer in step.
 * Changes of a transform or of the children go through SetDirty, which climbs the parents or, for
 * a node in a quadtree cell, reports to the quadtree root. UpdateBounds then recomputes a whole
 * subtree and clears its flags.
 */
#include "renderlib/scene/scenegraphnode.h"

#include "renderlib/scene/quadtreerootnode.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>

RenderView::RenderView(const Matrix4& projection, const Matrix4& view)
    : mProjection(projection), mView(view), mProjectionView(projection * view)
{
    mFrustum.Build(mProjectionView);
}

uint32_t QuantiseDepth(const Vector3& worldPosition, const Matrix4& view)
{
    constexpr float kNear = 0.0f, kFar = 250.0f;
    constexpr float kRange = kFar - kNear > 0.01f ? kFar - kNear : 0.01f;
    Vector3 q;
    Matrix4::TransformPoint(&q, view, worldPosition);
    // The camera looks down negative z in view space, so the sign is flipped to get a distance
    // ahead. A point at z -125 gives t 0.5, which ends as depth 8192 of at most 16383.
    float t = (-q.z - kNear) / kRange;
    // A point the view cannot place (w of 0) counts as at the camera.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // In double, because t of 1 scales to 2^32, which does not fit 32 bits; the next line caps it
    // before the cast.
    const double scaled = static_cast<double>(t) * 4294967296.0;
    const uint32_t d = scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
    return d >> 18;
}

SceneGraphNode::SceneGraphNode()
{
    SetDirty();
}

SceneGraphNode::SceneGraphNode(const HashedString& name) : mName(name)
{
    SetDirty();
}

SceneGraphNode::~SceneGraphNode()
{
    // Clears the pointers directly, since RemoveChild would erase from the list being walked. A
    // child destroyed later then has no dead parent to call.
    for (SceneGraphNode* child : mChildren)
        child->mParent = nullptr;
    mChildren.clear();
    if (mParent)
        mParent->RemoveChild(this);
}

void SceneGraphNode::Initialize(const HashedString& name)
{
    mName = name;
    mHidden = false;
    // Cleared before SetDirty, which would otherwise report the move to a quadtree root.
    mCell = nullptr;
    SetDirty();
}

void SceneGraphNode::Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                             std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi)
{
    // Hiding a node drops its whole subtree, as the children are not visited.
    if (mHidden)
        return;
    const Matrix4 world = mInherit ? parentWorld * mLocal : mLocal;
    if (IsOpaque() || IsTransparent())
    {
        const Vector3 position(world.m[3], world.m[7], world.m[11]);
        // Both words still 0 means that no ancestor has fixed a key yet. An opaque node on layer 3
        // at depth 8192 in sort group 0 gets a high word of 0x30800000; a transparent one gets
        // 0x38800000, inverted below to 0x387FFFFF so that farther items sort first.
        if (keyLo == 0 && keyHi == 0)
        {
            const bool transparent = IsTransparent();
            keyHi = (mLayer & 7u) << 28 | uint32_t(transparent) << 27 | (GetSortOrder() & 7u) << 24 |
                    QuantiseDepth(position, view.mView) << 10;
            if (transparent)
                keyHi ^= 0x00FFFFFFu;
            keyLo = (GetFinalOffset() & 7u) << 16;
        }
        // Replaces only the low 16 bits, so the inherited final offset survives while each
        // emitting node carries its own id.
        keyLo = (keyLo & 0xFFFF0000u) | mSortId;
        items.push_back({keyLo, keyHi, world, position, this});
    }
    for (SceneGraphNode* child : mChildren)
        child->Collect(renderer, view, world, items, keyLo, keyHi);
}

bool SceneGraphNode::AddChild(SceneGraphNode* node, bool atFront)
{
    // The walk starts at this node, so adding a node to itself is refused as well.
    for (const SceneGraphNode* up = this; up; up = up->mParent)
    {
        if (up == node)
        {
            LogMessage(LOG_ERROR, LOG_RENDER, "Scene node %s cannot become a child of its own subtree",
                       node->mName.GetText());
            return false;
        }
    }
    if (node->mParent)
        node->mParent->RemoveChild(node);
    if (std::find(mChildren.begin(), mChildren.end(), node) != mChildren.end())
        return false;
    if (atFront)
        mChildren.insert(mChildren.begin(), node);
    else
        mChildren.push_back(node);
    SetDirty();
    node->mParent = this;
    return true;
}

bool SceneGraphNode::RemoveChild(SceneGraphNode* node)
{
    const auto it = std::find(mChildren.begin(), mChildren.end(), node);
    if (it == mChildren.end())
        return false;
    // Marks this node, whose bounds lose a child; the flag of the removed node is left as it was.
    SetDirty();
    node->mParent = nullptr;
    mChildren.erase(it);
    return true;
}

void SceneGraphNode::GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const
{
    const Vector3 at(world.m[3], world.m[7], world.m[11]);
    out = AABB(at, at);
}

void SceneGraphNode::Draw(GameRenderer* renderer, const Matrix4& itemWorld, const RenderView& view)
{
    VASSERT(!mHidden);
    Render(renderer, mInherit ? itemWorld : Matrix4::sIdentity, view);
}

void SceneGraphNode::SetLocalTransform(const Matrix4& local)
{
    mLocal = local;
    SetDirty();
}

Matrix4 SceneGraphNode::GetWorldTransform() const
{
    // The recursion ends at a node without a parent, in a cell or not inheriting, whose local
    // matrix already serves as its world matrix.
    if (mParent && !mCell && mInherit)
        return mParent->GetWorldTransform() * mLocal;
    return mLocal;
}

void SceneGraphNode::SetDirty()
{
    mBoundsDirty = true;
    if (mCell)
    {
        // Only the direct children of a quadtree root have a cell.
        static_cast<QuadTreeRootNode*>(mParent)->MarkMoved(this);
        return;
    }
    // Stopping at a dirty parent relies on its ancestors having been marked when it was.
    if (mParent && !mParent->mBoundsDirty)
        mParent->SetDirty();
}

void SceneGraphNode::UpdateBounds(const Matrix4& view)
{
    // Hidden children count towards the bounds too, so showing one again needs no recomputing.
    GetBounds(mBounds, GetWorldTransform(), view);
    for (SceneGraphNode* child : mChildren)
    {
        child->UpdateBounds(view);
        mBounds = AABB::Union(mBounds, child->mBounds);
    }
    mBoundsDirty = false;
}

void SceneGraphNode::MoveToFront()
{
    // Kept in a local because RemoveChild clears mParent. Front means the end of the list: the
    // node is collected after its siblings and so drawn over them where collect order decides.
    SceneGraphNode* parent = mParent;
    if (parent && parent->RemoveChild(this))
        parent->AddChild(this, false);
}

void SceneGraphNode::MoveToBack()
{
    SceneGraphNode* parent = mParent;
    if (parent && parent->RemoveChild(this))
        parent->AddChild(this, true);
}
