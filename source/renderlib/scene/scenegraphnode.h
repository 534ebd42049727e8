#pragma once

// The tree of everything the game draws of the world and of its user
// interface. The frame asks a root to collect its visible subtree into a
// flat list of render items, each with a 64-bit sort key, sorts the world's
// list by the key and has each item's node draw itself.
//
// The key, high bit first: 0; the layer (3 bits); transparent (1 bit); the
// sort order (3 bits); depth (14 bits, inverted when transparent); 10 bits
// of 0 (all ones when transparent); 13 bits of 0; the final offset (3 bits);
// the node's sort id (16 bits). Ascending order therefore draws layer 0
// first, opaque before transparent within a layer, opaque near to far and
// transparent far to near. Main thread only.

#include "mathlib/aabb.h"
#include "mathlib/frustum.h"
#include "mathlib/matrix4.h"
#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <vector>

class GameRenderer;
class QuadTreeNode;
class QuadTreeRootNode;
class SceneGraphNode;

// The camera of one collect: projection, view, their product and its frustum.
struct RenderView
{
    Matrix4 mProjection = Matrix4::sIdentity;
    Matrix4 mView = Matrix4::sIdentity;
    Matrix4 mProjectionView = Matrix4::sIdentity;
    Frustum mFrustum;

    RenderView() = default;
    // Builds the product and the frustum.
    RenderView(const Matrix4& projection, const Matrix4& view);
};

struct RenderItem
{
    uint32_t mKeyLo;
    uint32_t mKeyHi;
    Matrix4 mWorld;
    // The world translation (elements 3, 7 and 11).
    Vector3 mPosition;
    SceneGraphNode* mNode;

    uint64_t GetKey() const { return uint64_t(mKeyHi) << 32 | mKeyLo; }
};

// The 14-bit depth of a world point: its distance in front of the camera
// over 250, clamped to 0..1 and kept in its top 14 bits of 32. Points
// behind the camera get 0, points 250 or more ahead the largest depth.
uint32_t QuantiseDepth(const Vector3& worldPosition, const Matrix4& view);

class SceneGraphNode : public PolymorphicBase
{
public:
    // An unnamed node ("NOTSET"); Initialize names it.
    SceneGraphNode();
    explicit SceneGraphNode(const HashedString& name);
    // Children lose their parent (they are not destroyed); the node leaves its parent.
    ~SceneGraphNode() override;
    SceneGraphNode(const SceneGraphNode&) = delete;
    SceneGraphNode& operator=(const SceneGraphNode&) = delete;

    void Initialize(const HashedString& name);

    // A node emits a render item only when one of these answers true.
    virtual bool IsTransparent() const { return false; }
    virtual bool IsOpaque() const { return false; }
    // The 3-bit sort group of the key.
    virtual uint32_t GetSortOrder() const { return 0; }
    virtual uint32_t GetFinalOffset() const { return mFinalOffset; }

    // Appends the visible subtree's items. The first emitting node on a path
    // fixes layer, sort group, depth and final offset for its subtree (keys
    // of 0 mean none yet); every emitting node puts its own sort id in.
    virtual void Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                         std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi);
    // Moves the node here (out of its parent) at the front or the back of
    // the children. False for a node that is already a child, the node
    // itself or an ancestor of this node (the tree would loop).
    virtual bool AddChild(SceneGraphNode* node, bool atFront);
    // False when the node is not a child.
    virtual bool RemoveChild(SceneGraphNode* node);
    // The node's own bounds at the world matrix: a point at its translation.
    virtual void GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const;
    // Draws the node; nothing for the base.
    virtual void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) {}

    // Called for each sorted item: the node must not be hidden.
    void Draw(GameRenderer* renderer, const Matrix4& itemWorld, const RenderView& view);

    void SetLocalTransform(const Matrix4& local);
    const Matrix4& GetLocalTransform() const { return mLocal; }
    // The parent's world times the local transform, for a node with a parent
    // and no quadtree cell that inherits; else the local transform.
    Matrix4 GetWorldTransform() const;
    // Marks the bounds for recomputing: a child of a quadtree root joins its
    // moved set, any other node marks its ancestors up to the first dirty one.
    void SetDirty();
    // The bounds of the node and its whole subtree at the current transforms.
    void UpdateBounds(const Matrix4& view);
    // Last (drawn last) or first among the parent's children.
    void MoveToFront();
    void MoveToBack();

    void SetHidden(bool hidden) { mHidden = hidden; }
    bool IsHidden() const { return mHidden; }
    void SetInheritTransform(bool inherit) { mInherit = inherit; }
    bool GetInheritTransform() const { return mInherit; }
    void SetLayer(uint32_t layer) { mLayer = layer; }
    uint32_t GetLayer() const { return mLayer; }
    void SetFinalOffset(uint8_t offset) { mFinalOffset = offset; }
    void SetSortId(uint16_t id) { mSortId = id; }
    uint16_t GetSortId() const { return mSortId; }
    const HashedString& GetName() const { return mName; }
    SceneGraphNode* GetParent() const { return mParent; }
    const std::vector<SceneGraphNode*>& GetChildren() const { return mChildren; }
    QuadTreeNode* GetQuadTreeInfo() const { return mCell; }
    const AABB& GetCachedBounds() const { return mBounds; }
    bool IsBoundsDirty() const { return mBoundsDirty; }

private:
    friend class QuadTreeNode;
    friend class QuadTreeRootNode;

    bool mHidden = false;
    bool mInherit = true;
    Matrix4 mLocal = Matrix4::sIdentity;
    uint32_t mLayer = 3;
    uint8_t mFinalOffset = 0;
    uint16_t mSortId = 0;
    std::vector<SceneGraphNode*> mChildren;
    HashedString mName;
    SceneGraphNode* mParent = nullptr;
    QuadTreeNode* mCell = nullptr;
    // Where the node sits in its cell's list and in its root's moved list.
    uint32_t mCellSlot = 0;
    uint32_t mMovedSlot = UINT32_MAX;
    AABB mBounds = AABB::Empty();
    bool mBoundsDirty = true;
};
