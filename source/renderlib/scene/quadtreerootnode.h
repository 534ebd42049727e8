#pragma once

// The root of the world's scene graph. Its direct children (the entities'
// nodes) are also filed by their bounds into a fixed quadtree over the
// ground plane (world x and z), so that a collect visits only children whose
// cell and whose own bounds meet the camera's frustum. Children that change
// are re-filed, with fresh bounds, at the start of the next collect.

#include "renderlib/scene/scenegraphnode.h"

#include <vector>

// One cell: a box over x and z, four children or none, and the nodes filed in it.
class QuadTreeNode
{
public:
    // Files the node in the deepest cell below (or at) this one whose box
    // holds the bounds' x and z entirely (inclusive); false when this cell's
    // box does not hold them.
    bool Insert(SceneGraphNode* node, const AABB& bounds);
    // Takes the node out of this cell, which must hold it.
    void Remove(SceneGraphNode* node);
    // Whether the cell's box holds the bounds' x and z entirely (inclusive).
    bool Holds(const AABB& bounds) const;
    // The cell's descendants' nodes, then its own, when its box (heights -1
    // to 10) meets the frustum; each visible node whose bounds meet it
    // collects. Nodes the box does not hold (the top cell's far or large
    // ones) are tested by their bounds alone.
    void Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                 std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi) const;

    float mMinX = 0.0f, mMinZ = 0.0f, mMaxX = 0.0f, mMaxZ = 0.0f;
    // Null in a leaf.
    QuadTreeNode* mChildren[4] = {};
    // In filing order (a removal moves the last node into the gap).
    std::vector<SceneGraphNode*> mSceneGraphNodes;

private:
    friend class QuadTreeRootNode;
    void Add(SceneGraphNode* node);
};

class QuadTreeRootNode : public SceneGraphNode
{
public:
    static constexpr float kHalfExtent = 2048.0f;
    static constexpr int kDepth = 8;

    // The quadtree over -2048 .. 2048 in x and z, 8 levels below the root
    // cell: 256 x 256 leaves of 16 units whose boxes are grown to 32, every
    // inner box grown by 8 units on each side. All its cells are made here.
    explicit QuadTreeRootNode(const HashedString& name);
    ~QuadTreeRootNode() override;

    // Files the new child with the bounds it has now and marks it moved.
    bool AddChild(SceneGraphNode* node, bool atFront) override;
    bool RemoveChild(SceneGraphNode* node) override;
    // Re-files the moved children, then collects the cells. The root emits
    // nothing and ignores its own hidden flag and transform.
    void Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                 std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi) override;

    // Remembers a child (one with a cell) for re-filing.
    void MarkMoved(SceneGraphNode* node);
    // Recomputes the moved children's bounds and files each again.
    void ReinsertMovedNodes(const Matrix4& view);

    // The cell a node of these bounds is filed in: the one QuadTreeNode::Insert
    // from the root cell picks (the root cell when it does not hold them),
    // found from the cells' boxes worked out by level instead of read from
    // the cells on the way down.
    QuadTreeNode* FindCell(const AABB& bounds);

    QuadTreeNode* GetRootCell() { return mRoot; }
    size_t GetCellCount() const { return mCells.size(); }
    size_t GetMovedCount() const { return mMoved.size(); }

private:
    void Build();
    void InsertNode(SceneGraphNode* node);
    void Unmark(SceneGraphNode* node);

    std::vector<QuadTreeNode> mCells;
    QuadTreeNode* mRoot = nullptr;
    std::vector<SceneGraphNode*> mMoved;
    // The re-filing's cell of each moved node, kept between frames.
    std::vector<QuadTreeNode*> mTargets;
};
