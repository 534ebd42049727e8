/*
 * Keeps one owned scene graph node behind the SceneNode interface and parents another wrapper's
 * node under it without taking ownership.
 */
#include "simlib/graphscenenode.h"

GraphSceneNode::GraphSceneNode(const HashedString& name) : mNode(std::make_unique<SceneGraphNode>(name)) {}

GraphSceneNode::GraphSceneNode(std::unique_ptr<SceneGraphNode> node) : mNode(std::move(node)) {}

GraphSceneNode::~GraphSceneNode() = default;

void GraphSceneNode::AddChild(SceneNode* child, bool atFront)
{
    mNode->AddChild(static_cast<GraphSceneNode*>(child)->mNode.get(), atFront);
}
