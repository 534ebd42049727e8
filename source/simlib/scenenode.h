#pragma once

// What an entity needs of its scene-graph nodes. The renderer's scene nodes
// implement it; NullSceneNode is the node of runs without a renderer (tests,
// headless tools) and keeps the tree and flags so they can be checked.

#include "simlib/mathtypes.h"

#include <cstdint>
#include <string>
#include <vector>

class SceneGraphNode;

class SceneNode
{
public:
    virtual ~SceneNode() = default;

    virtual void SetHidden(bool hidden) = 0;
    virtual bool IsHidden() const = 0;
    // Moves the child under this node (out of its previous parent), at the
    // front or the back of the children.
    virtual void AddChild(SceneNode* child, bool atFront) = 0;
    // The node's two extent fields (Entity::SetAABB).
    virtual void SetExtents(float width, float height) = 0;
    virtual void SetRenderLayer(uint32_t layer) = 0;
    // The cached bounding box of the node.
    virtual AABB GetBoundingBox() const = 0;
    // Drawn last (front) or first (back) among its siblings; nothing without a parent.
    virtual void MoveToFront() {}
    virtual void MoveToBack() {}
    // The node's own placement, composed with its parent's when it inherits
    // the parent's transform (the default); a node that does not inherit is
    // placed by its local transform alone.
    virtual void SetLocalTransform(const Matrix4& local) {}
    virtual void SetInheritParentTransform(bool inherit) {}
    virtual bool GetInheritParentTransform() const { return true; }
    // The renderer's graph node under this one, where drawing components
    // hang theirs; null for a node of a run without a renderer.
    virtual SceneGraphNode* GetGraphNode() const { return nullptr; }
};

class NullSceneNode : public SceneNode
{
public:
    explicit NullSceneNode(std::string name = std::string()) : mName(std::move(name)) {}
    ~NullSceneNode() override;

    void SetHidden(bool hidden) override { mHidden = hidden; }
    bool IsHidden() const override { return mHidden; }
    void AddChild(SceneNode* child, bool atFront) override;
    void SetExtents(float width, float height) override
    {
        mWidth = width;
        mHeight = height;
    }
    void SetRenderLayer(uint32_t layer) override { mLayer = layer; }
    void SetLocalTransform(const Matrix4& local) override { mLocal = local; }
    void SetInheritParentTransform(bool inherit) override
    {
        mInherit = inherit;
        ++mInheritWrites;
    }
    bool GetInheritParentTransform() const override { return mInherit; }
    AABB GetBoundingBox() const override { return mBounds; }
    // Children are drawn in order, so the front is the end of the list.
    void MoveToFront() override
    {
        if (mParent)
            mParent->AddChild(this, false);
    }
    void MoveToBack() override
    {
        if (mParent)
            mParent->AddChild(this, true);
    }

    const std::string& GetName() const { return mName; }
    NullSceneNode* GetParent() const { return mParent; }
    const std::vector<NullSceneNode*>& GetChildren() const { return mChildren; }
    uint32_t GetRenderLayer() const { return mLayer; }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    void SetBoundingBox(const AABB& box) { mBounds = box; }
    const Matrix4& GetLocalTransform() const { return mLocal; }
    uint32_t GetInheritWrites() const { return mInheritWrites; }

private:
    void Detach();

    std::string mName;
    NullSceneNode* mParent = nullptr;
    std::vector<NullSceneNode*> mChildren;
    bool mHidden = false;
    uint32_t mLayer = 3;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    AABB mBounds;
    Matrix4 mLocal = Matrix4::sIdentity;
    bool mInherit = true;
    uint32_t mInheritWrites = 0;
};
