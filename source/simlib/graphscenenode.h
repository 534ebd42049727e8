#pragma once

// An entity's scene node in the renderer's scene graph: the SceneNode the
// entity asks for, over a SceneGraphNode that the frame collects. The game
// object's roots are nodes of this kind over the quadtree root ("ROOT") and
// the user interface's root ("UI_ROOT"), and every node an entity gets
// hangs under them.

#include "simlib/scenenode.h"

#include "renderlib/scene/scenegraphnode.h"

#include <memory>

class GraphSceneNode : public SceneNode
{
public:
    // A node of that name.
    explicit GraphSceneNode(const HashedString& name);
    // Over a node made elsewhere (a root of a kind of its own); owned.
    explicit GraphSceneNode(std::unique_ptr<SceneGraphNode> node);
    // The graph node leaves its parent; its children stay, parentless.
    ~GraphSceneNode() override;

    void SetHidden(bool hidden) override { mNode->SetHidden(hidden); }
    bool IsHidden() const override { return mNode->IsHidden(); }
    // The child must be a node of this kind: a graph is made of graph nodes only.
    void AddChild(SceneNode* child, bool atFront) override;
    void SetExtents(float width, float height) override
    {
        mWidth = width;
        mHeight = height;
    }
    void SetRenderLayer(uint32_t layer) override { mNode->SetLayer(layer); }
    AABB GetBoundingBox() const override { return mNode->GetCachedBounds(); }
    void MoveToFront() override { mNode->MoveToFront(); }
    void MoveToBack() override { mNode->MoveToBack(); }
    void SetLocalTransform(const Matrix4& local) override { mNode->SetLocalTransform(local); }
    void SetInheritParentTransform(bool inherit) override { mNode->SetInheritTransform(inherit); }
    bool GetInheritParentTransform() const override { return mNode->GetInheritTransform(); }

    SceneGraphNode* GetGraphNode() const override { return mNode.get(); }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }

private:
    std::unique_ptr<SceneGraphNode> mNode;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};
