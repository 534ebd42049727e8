#include "renderlib/scene/quadtreerootnode.h"

#include "systemlib/assert.h"

#include <algorithm>

void QuadTreeNode::Add(SceneGraphNode* node)
{
    node->mCell = this;
    node->mCellSlot = static_cast<uint32_t>(mSceneGraphNodes.size());
    mSceneGraphNodes.push_back(node);
}

bool QuadTreeNode::Holds(const AABB& bounds) const
{
    return bounds.min.x >= mMinX && bounds.min.z >= mMinZ && mMaxX >= bounds.max.x && mMaxZ >= bounds.max.z;
}

bool QuadTreeNode::Insert(SceneGraphNode* node, const AABB& bounds)
{
    if (!Holds(bounds))
        return false;
    if (mChildren[0])
    {
        for (QuadTreeNode* child : mChildren)
            if (child->Insert(node, bounds))
                return true;
    }
    Add(node);
    return true;
}

void QuadTreeNode::Remove(SceneGraphNode* node)
{
    VASSERT(node->GetQuadTreeInfo() == this);
    const uint32_t slot = node->mCellSlot;
    VASSERT(slot < mSceneGraphNodes.size() && mSceneGraphNodes[slot] == node);
    SceneGraphNode* last = mSceneGraphNodes.back();
    mSceneGraphNodes[slot] = last;
    last->mCellSlot = slot;
    mSceneGraphNodes.pop_back();
    node->mCell = nullptr;
}

void QuadTreeNode::Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                           std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi) const
{
    // Cells are tested over a fixed height, whatever their nodes' heights.
    const AABB box({mMinX, -1.0f, mMinZ}, {mMaxX, 10.0f, mMaxZ});
    const bool seen = view.mFrustum.IntersectsBox(box);
    if (seen && mChildren[0])
        for (const QuadTreeNode* child : mChildren)
            child->Collect(renderer, view, parentWorld, items, keyLo, keyHi);
    // A node the tree cannot hold (the top cell keeps it, reaching past the
    // cell's box) is seen by its own bounds even when the box is not.
    for (SceneGraphNode* node : mSceneGraphNodes)
        if (!node->IsHidden() && (seen || !Holds(node->GetCachedBounds())) &&
            view.mFrustum.IntersectsBox(node->GetCachedBounds()))
            node->Collect(renderer, view, parentWorld, items, keyLo, keyHi);
}

QuadTreeRootNode::QuadTreeRootNode(const HashedString& name) : SceneGraphNode(name)
{
    Build();
    mRoot = &mCells[0];
}

QuadTreeRootNode::~QuadTreeRootNode()
{
    for (QuadTreeNode& cell : mCells)
    {
        for (SceneGraphNode* node : cell.mSceneGraphNodes)
            node->mCell = nullptr;
        cell.mSceneGraphNodes.clear();
    }
    for (SceneGraphNode* node : mMoved)
        node->mMovedSlot = UINT32_MAX;
    mMoved.clear();
    mRoot = nullptr;
    // The base destructor then unlinks the children.
}

void QuadTreeRootNode::Build()
{
    size_t count = 0;
    for (int level = 0, cells = 1; level <= kDepth; ++level, cells *= 4)
        count += static_cast<size_t>(cells);
    // Cells point at each other: the storage never moves once reserved. A
    // level at a time, so the four children of a cell sit side by side and
    // a descent tests them in one or two cache lines.
    mCells.reserve(count);
    mCells.emplace_back();
    QuadTreeNode& top = mCells.back();
    top.mMinX = top.mMinZ = -kHalfExtent;
    top.mMaxX = top.mMaxZ = kHalfExtent;
    size_t levelStart = 0, levelEnd = 1;
    for (int level = 0; level < kDepth; ++level)
    {
        for (size_t i = levelStart; i < levelEnd; ++i)
        {
            const float minX = mCells[i].mMinX, minZ = mCells[i].mMinZ, maxX = mCells[i].mMaxX, maxZ = mCells[i].mMaxZ;
            const float cx = (minX + maxX) / 2, cz = (minZ + maxZ) / 2;
            const float boxes[4][4] = {
                {minX, minZ, cx, cz}, {cx, minZ, maxX, cz}, {minX, cz, cx, maxZ}, {cx, cz, maxX, maxZ}};
            for (int c = 0; c < 4; ++c)
            {
                mCells.emplace_back();
                QuadTreeNode& child = mCells.back();
                child.mMinX = boxes[c][0];
                child.mMinZ = boxes[c][1];
                child.mMaxX = boxes[c][2];
                child.mMaxZ = boxes[c][3];
                mCells[i].mChildren[c] = &child;
            }
        }
        levelStart = levelEnd;
        levelEnd = mCells.size();
    }
    // A leaf covers twice its nominal size, centred on it.
    for (size_t i = levelStart; i < levelEnd; ++i)
    {
        QuadTreeNode& leaf = mCells[i];
        const float sizeX = leaf.mMaxX - leaf.mMinX, sizeZ = leaf.mMaxZ - leaf.mMinZ;
        leaf.mMinX -= sizeX / 2;
        leaf.mMinZ -= sizeZ / 2;
        leaf.mMaxX += sizeX / 2;
        leaf.mMaxZ += sizeZ / 2;
    }
    // An inner cell's box is the union of its children's, deepest first.
    for (size_t i = levelStart; i-- > 0;)
    {
        QuadTreeNode& cell = mCells[i];
        cell.mMinX = cell.mMinZ = FLT_MAX;
        cell.mMaxX = cell.mMaxZ = -FLT_MAX;
        for (const QuadTreeNode* child : cell.mChildren)
        {
            cell.mMinX = std::min(cell.mMinX, child->mMinX);
            cell.mMinZ = std::min(cell.mMinZ, child->mMinZ);
            cell.mMaxX = std::max(cell.mMaxX, child->mMaxX);
            cell.mMaxZ = std::max(cell.mMaxZ, child->mMaxZ);
        }
    }
}

QuadTreeNode* QuadTreeRootNode::FindCell(const AABB& bounds)
{
    // Bounds reaching outside the root's box stay in the root cell.
    if (!mRoot->Holds(bounds))
        return mRoot;
    // Below the root a cell's box is its share of the plane grown by half a
    // leaf on each side (the union of its leaves' boxes); every bound is a
    // multiple of 8 well inside float's exact range, so these are the very
    // values Build stored. Cells are stored a level at a time, the four
    // children of a cell side by side in the order of the loop below.
    constexpr float kGrow = kHalfExtent / float(1 << kDepth);
    size_t levelStart = 0, index = 0, levelSize = 1;
    float minX = -kHalfExtent, minZ = -kHalfExtent, size = 2.0f * kHalfExtent;
    for (int level = 0; level < kDepth; ++level)
    {
        const float half = size / 2;
        int chosen = -1;
        for (int c = 0; c < 4 && chosen < 0; ++c)
        {
            const float x = c & 1 ? minX + half : minX, z = c & 2 ? minZ + half : minZ;
            if (bounds.min.x >= x - kGrow && bounds.min.z >= z - kGrow && x + half + kGrow >= bounds.max.x &&
                z + half + kGrow >= bounds.max.z)
                chosen = c;
        }
        if (chosen < 0)
            break;
        minX = chosen & 1 ? minX + half : minX;
        minZ = chosen & 2 ? minZ + half : minZ;
        size = half;
        levelStart += levelSize;
        levelSize *= 4;
        index = 4 * index + static_cast<size_t>(chosen);
    }
    return &mCells[levelStart + index];
}

void QuadTreeRootNode::InsertNode(SceneGraphNode* node)
{
    VASSERT(node->GetQuadTreeInfo() == NULL);
    FindCell(node->GetCachedBounds())->Add(node);
}

bool QuadTreeRootNode::AddChild(SceneGraphNode* node, bool atFront)
{
    VASSERT(mRoot != NULL);
    if (!SceneGraphNode::AddChild(node, atFront))
        return false;
    InsertNode(node);
    node->SetDirty();
    return true;
}

bool QuadTreeRootNode::RemoveChild(SceneGraphNode* node)
{
    if (!SceneGraphNode::RemoveChild(node))
        return false;
    VASSERT(node->GetQuadTreeInfo() != NULL);
    node->GetQuadTreeInfo()->Remove(node);
    Unmark(node);
    return true;
}

void QuadTreeRootNode::MarkMoved(SceneGraphNode* node)
{
    if (!node->GetQuadTreeInfo() || node->mMovedSlot != UINT32_MAX)
        return;
    node->mMovedSlot = static_cast<uint32_t>(mMoved.size());
    mMoved.push_back(node);
}

void QuadTreeRootNode::Unmark(SceneGraphNode* node)
{
    const uint32_t slot = node->mMovedSlot;
    if (slot == UINT32_MAX)
        return;
    SceneGraphNode* last = mMoved.back();
    mMoved[slot] = last;
    last->mMovedSlot = slot;
    mMoved.pop_back();
    node->mMovedSlot = UINT32_MAX;
}

void QuadTreeRootNode::ReinsertMovedNodes(const Matrix4& view)
{
    // Bounds and cells first, in one pass over the nodes; then the filing,
    // which reaches cells and neighbours anywhere in the tree, asks for
    // their memory a few nodes ahead of using it.
    const size_t count = mMoved.size();
    mTargets.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        SceneGraphNode* node = mMoved[i];
        VASSERT(node->GetQuadTreeInfo() != NULL);
        node->UpdateBounds(view);
        mTargets[i] = FindCell(node->GetCachedBounds());
    }
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kAhead < count)
        {
            __builtin_prefetch(mMoved[i + kAhead]->mCell);
            __builtin_prefetch(mTargets[i + kAhead]);
        }
        if (i + kAhead / 2 < count)
        {
            const SceneGraphNode* ahead = mMoved[i + kAhead / 2];
            const std::vector<SceneGraphNode*>& from = ahead->mCell->mSceneGraphNodes;
            __builtin_prefetch(&from[ahead->mCellSlot], 1);
            __builtin_prefetch(&from.back()->mCellSlot, 1);
            const std::vector<SceneGraphNode*>& to = mTargets[i + kAhead / 2]->mSceneGraphNodes;
            __builtin_prefetch(to.data() + to.size(), 1);
        }
        SceneGraphNode* node = mMoved[i];
        QuadTreeNode* cell = mTargets[i];
        QuadTreeNode* current = node->GetQuadTreeInfo();
        // Taking the last node of a cell out and filing it there again
        // leaves the cell as it was: a node that stays put costs no more.
        if (cell != current || node->mCellSlot + 1 != current->mSceneGraphNodes.size())
        {
            current->Remove(node);
            cell->Add(node);
        }
        node->mMovedSlot = UINT32_MAX;
    }
    mMoved.clear();
}

void QuadTreeRootNode::Collect(GameRenderer* renderer, const RenderView& view, const Matrix4& parentWorld,
                               std::vector<RenderItem>& items, uint32_t keyLo, uint32_t keyHi)
{
    ReinsertMovedNodes(view.mView);
    mRoot->Collect(renderer, view, parentWorld, items, keyLo, keyHi);
}
