#include "simlib/scenenode.h"

#include <algorithm>

NullSceneNode::~NullSceneNode()
{
    // Children outlive a deleted parent as roots of their own.
    for (NullSceneNode* child : mChildren)
        child->mParent = nullptr;
    Detach();
}

void NullSceneNode::Detach()
{
    if (!mParent)
        return;
    auto& siblings = mParent->mChildren;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    mParent = nullptr;
}

void NullSceneNode::AddChild(SceneNode* node, bool atFront)
{
    // Only null nodes make up a null scene.
    NullSceneNode* child = static_cast<NullSceneNode*>(node);
    child->Detach();
    child->mParent = this;
    if (atFront)
        mChildren.insert(mChildren.begin(), child);
    else
        mChildren.push_back(child);
}
