/*
 * Keeps an entity's place in the parent-child tree, the world and UI scene nodes that follow that
 * tree, and the entity's list of components. Components are sorted by type hash with one per type,
 * so lookup and insertion share a binary search. Changes of parent and sleep state update the
 * nodes first and then reach the components; sleep changes finally go to the simulation as an
 * event and a callback. AttachToSim comes before anything that needs the simulation: without it,
 * node creation, events and retirement do nothing. Matrices and hit tests are passed to the
 * transform and the pickable, with defaults when these are not set.
 */
#include "simlib/entity.h"

#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "simlib/simhost.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

namespace
{
bool TypeHashLess(const Component* component, uint32_t hash)
{
    return component->GetTypeId().GetHash() < hash;
}
} // namespace

// Gives the first component whose type hash is not below the id's. That may be another type or the
// end, so the caller must check for the end and compare the hash before using it.
std::vector<Component*>::const_iterator LowerBoundComponentByType(std::vector<Component*>::const_iterator first,
                                                                  std::vector<Component*>::const_iterator last,
                                                                  ComponentID id)
{
    return std::lower_bound(first, last, id.GetHash(), TypeHashLess);
}

Entity::~Entity()
{
    // Children stay behind as roots; their nodes must not hang under nodes
    // that are deleted below.
    const std::vector<Entity*> children = mChildren;
    for (Entity* child : children)
    {
        // Set directly rather than through SetParent, so the children's components get no
        // OnParentChanged call here.
        child->mParent = nullptr;
        if (mSim && child->mWorldNode && mSim->GetWorldRoot())
            mSim->GetWorldRoot()->AddChild(child->mWorldNode, false);
        if (mSim && child->mUINode && mSim->GetUIRoot())
            mSim->GetUIRoot()->AddChild(child->mUINode, false);
    }
    mChildren.clear();
    if (mParent)
        mParent->RemoveChild(this);
    // The nodes belong to the entity and go with it; the components are not deleted here.
    delete mWorldNode;
    delete mUINode;
}

void Entity::AttachToSim(SimHost* sim, uint32_t guid)
{
    VASSERT(mSim == 0 && mGUID == INVALID);
    mSim = sim;
    mGUID = guid;
    // SetSleeping compares this with the current step, so that a state set in the step of
    // attachment is announced even if it equals the present one.
    mAttachStep = sim ? sim->GetStepNumber() : 0;
}

void Entity::SetPrefabName(const std::string& name)
{
    mPrefabName = name;
    mPrefab = HashedString(name);
}

Component* Entity::GetComponent(ComponentID id) const
{
    auto it = LowerBoundComponentByType(mComponents.begin(), mComponents.end(), id);
    return (it != mComponents.end() && (*it)->GetTypeId().GetHash() == id.GetHash()) ? *it : nullptr;
}

void Entity::AddComponent(Component* component)
{
    component->mEntity = this;
    component->OnAddedToEntity();
    const uint32_t hash = component->GetTypeId().GetHash();
    // Searched only after OnAddedToEntity, because that callback may attach more components and so
    // invalidate an earlier iterator.
    auto it = std::lower_bound(mComponents.begin(), mComponents.end(), hash, TypeHashLess);
    // A component of a type already present takes over that slot, which keeps the list at one per
    // type; otherwise it goes in where the hash order stays intact.
    if (it != mComponents.end() && (*it)->GetTypeId().GetHash() == hash)
        *it = component;
    else
        mComponents.insert(it, component);
}

// Component callbacks may attach further components, so the walks below
// index the vector afresh at every step instead of holding iterators.
void Entity::CallPrefabConstructionComplete()
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnPrefabConstructionComplete();
}

void Entity::OnInitialized()
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnInitialized();
    // Set after the loop, so the components' own hooks still run with the entity marked as not
    // initialised.
    mInitialized = 1;
}

// The walk starts at the other entity itself, so an entity counts as its own ancestor. SetParent
// relies on this to refuse an entity as its own parent.
bool Entity::IsAncestorOf(const Entity* other) const
{
    for (const Entity* e = other; e; e = e->mParent)
        if (e == this)
            return true;
    return false;
}

// Null detaches the entity and makes it a root. A refused call answers false before anything has
// changed.
bool Entity::SetParent(Entity* newParent)
{
    // A cycle in the tree would make every walk to the root loop forever.
    if (newParent && IsAncestorOf(newParent))
    {
        LogMessage(LOG_ERROR, LOG_SIM, "SetParent refused: entity %u cannot go under %u, its own %s\n", mGUID,
                   newParent->mGUID, newParent == this ? "self" : "descendant");
        return false;
    }
    if (mParent)
        mParent->RemoveChild(this);
    // The entity has already left its old parent's list, so setting the same parent again succeeds
    // and moves it to the end of the child list.
    if (newParent && newParent->AddChild(this))
    {
        mParent = newParent;
        if (mWorldNode && mParent->mWorldNode)
            mParent->mWorldNode->AddChild(mWorldNode, false);
        if (mUINode && mParent->mUINode)
            mParent->mUINode->AddChild(mUINode, false);
    }
    else
    {
        mParent = nullptr;
        if (mWorldNode && mSim && mSim->GetWorldRoot())
            mSim->GetWorldRoot()->AddChild(mWorldNode, false);
        if (mUINode && mSim && mSim->GetUIRoot())
            mSim->GetUIRoot()->AddChild(mUINode, false);
    }
    // Components are told last, when tree and nodes are already in their new places, and also when
    // the parent turns out to be the same.
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnParentChanged(mParent);
    return true;
}

// Changes this list only; the child's mParent is left to SetParent. A child already listed is not
// added twice.
bool Entity::AddChild(Entity* child)
{
    if (std::find(mChildren.begin(), mChildren.end(), child) != mChildren.end())
        return false;
    mChildren.push_back(child);
    return true;
}

bool Entity::RemoveChild(Entity* child)
{
    auto it = std::find(mChildren.begin(), mChildren.end(), child);
    if (it == mChildren.end())
        return false;
    // Erasing keeps the order of the remaining children, on which picking and retiring depend.
    mChildren.erase(it);
    return true;
}

void Entity::CreateWorldNode()
{
    if (mWorldNode || !mSim)
        return;
    char name[64];
    // GUID 12 gives "ENT_12". The UI node gets the same name, so the name alone does not tell the
    // two apart.
    snprintf(name, sizeof(name), "ENT_%d", static_cast<int32_t>(mGUID));
    mWorldNode = mSim->CreateSceneNode(HashedString(name));
    if (!mWorldNode)
        return;
    // The node may be created long after the entity fell asleep or was hidden, so it takes over
    // that state at once.
    mWorldNode->SetHidden(mAsleep || !mVisible);
    SceneNode* under = (mParent && mParent->mWorldNode) ? mParent->mWorldNode : mSim->GetWorldRoot();
    if (under)
        under->AddChild(mWorldNode, false);
}

void Entity::CreateUINode()
{
    if (mUINode || !mSim)
        return;
    char name[64];
    snprintf(name, sizeof(name), "ENT_%d", static_cast<int32_t>(mGUID));
    mUINode = mSim->CreateSceneNode(HashedString(name));
    if (!mUINode)
        return;
    mUINode->SetRenderLayer(6);
    mUINode->SetHidden(!mVisible);
    SceneNode* under = (mParent && mParent->mUINode) ? mParent->mUINode : mSim->GetUIRoot();
    if (under)
        under->AddChild(mUINode, false);
}

void Entity::SetVisible(bool visible)
{
    mVisible = visible;
    if (mWorldNode)
        mWorldNode->SetHidden(!visible);
    if (mUINode)
        mUINode->SetHidden(!visible);
}

// One hidden ancestor is enough to hide the entity. Sleep plays no part in the answer.
bool Entity::IsVisible() const
{
    for (const Entity* e = this; e; e = e->mParent)
        if (!e->mVisible)
            return false;
    return true;
}

void Entity::SetAABB(float width, float height)
{
    if (mWorldNode)
        mWorldNode->SetExtents(width, height);
}

void Entity::SetTransform(ITransform* transform)
{
    mTransform = transform;
    if (!transform)
        return;
    // These are copies, which PickUI and others read without asking the transform. Clearing the
    // transform leaves the last values in place, and a later move reaches mPosition only through
    // UpdateCachedPosition.
    mIsScreenSpace = transform->IsScreenSpace();
    mIsWorldSpace = transform->IsWorldSpace();
    mPosition = transform->GetWorldPosition();
}

void Entity::UpdateCachedPosition()
{
    if (mTransform)
        mPosition = mTransform->GetWorldPosition();
}

Matrix4 Entity::GetLocalMatrix() const
{
    return mTransform ? mTransform->GetLocalMatrix() : IdentityMatrix();
}
Matrix4 Entity::GetLocalInverseMatrix() const
{
    return mTransform ? mTransform->GetLocalInverseMatrix() : IdentityMatrix();
}

void Entity::SettlePlacement() const
{
    if (!mPlacements)
        return;
    // Outside a settling pass the whole queue is brought up to date. During one, SettleAll would
    // be entered again from within itself, so only this entity's transform is settled.
    if (!mPlacements->IsSettling())
        mPlacements->SettleAll();
    else if (mTransform)
        mTransform->Settle();
}

Matrix4 Entity::GetWorldMatrix() const
{
    return mTransform ? mTransform->GetWorldMatrix() : IdentityMatrix();
}
Matrix4 Entity::GetWorldInverseMatrix() const
{
    return mTransform ? mTransform->GetWorldInverseMatrix() : IdentityMatrix();
}

void Entity::GetAABB(AABB& out) const
{
    if (mPickable)
        mPickable->GetBounds(out);
    else
        out = EmptyBox();
}

bool Entity::HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) const
{
    return mPickable ? mPickable->HitTest(worldFlag, x, y, hitPoint) : false;
}

bool Entity::HitTestInView(uint8_t worldFlag, float x, float y, const PickView& view, Vector3& hitPoint) const
{
    return mPickable ? mPickable->HitTestInView(worldFlag, x, y, view, hitPoint) : false;
}

float Entity::GetPickDepth() const
{
    // No finite depth is greater, so an entity without a pickable never compares as nearer than
    // one that has a depth.
    return mPickable ? mPickable->GetPickDepth() : FLT_MAX;
}

Entity* Entity::PickUI(float x, float y)
{
    static const HashedString sNoClick("NOCLICK");
    // This and the next two checks return before the children are visited, so an entity that fails
    // one takes its whole subtree out of the pick.
    if (mIsWorldSpace || !mClickable)
        return nullptr;
    if (mTags.HasTag(sNoClick.GetHash()))
        return nullptr;
    if (mUINode && mUINode->IsHidden())
        return nullptr;
    // Children go before the entity itself and the last child before the first: if children A and
    // B both lie under the point, B is the answer. The decrement inside the condition keeps the
    // unsigned index from wrapping, also for an empty list.
    for (size_t i = mChildren.size(); i-- > 0;)
        if (Entity* hit = mChildren[i]->PickUI(x, y))
            return hit;
    if (!mPickable)
        return nullptr;
    Vector3 scratch{0.0f, 0.0f, 0.0f};
    return HitTest(0, x, y, scratch) ? this : nullptr;
}

void Entity::SetSleeping(bool asleep)
{
    const uint32_t step = mSim ? mSim->GetStepNumber() : 0;
    // In the step of its attachment a new entity always announces its state.
    if (mAttachStep != step && (mAsleep != 0) == asleep)
        return;
    mAsleep = asleep;
    if (mWorldNode)
        mWorldNode->SetHidden(asleep || !mVisible);
    if (mUINode)
        mUINode->SetHidden(asleep || !mVisible);
    for (size_t i = 0; i < mComponents.size(); ++i)
    {
        if (asleep)
            mComponents[i]->OnSleep();
        else
            mComponents[i]->OnWake();
    }
    if (mSim)
    {
        // Copied to locals so that no member is read after the first call, whatever the event or
        // the callback does to this entity.
        const uint32_t guid = mGUID;
        SimHost* sim = mSim;
        sim->PushEntityEvent(asleep ? "entitysleep" : "entitywake", guid);
        sim->CallEntitySleepCallback(guid, asleep);
    }
}

void Entity::PushEvent(const char* event)
{
    if (mSim)
        mSim->PushEntityEvent(event, mGUID);
}

namespace
{
// An entity without a simulation or an entity manager is passed over.
void RetireOne(Entity* entity)
{
    if (entity->GetSim() && entity->GetSim()->GetEntityManager())
        entity->GetSim()->GetEntityManager()->RetireEntity(entity);
}
} // namespace

void Entity::Retire()
{
    RetireOne(this);
    if (mChildren.empty())
        return;
    // Each entity before its children, children in order, as a recursive
    // walk would go; the stack is explicit because a parent chain may be
    // hundreds of thousands deep. Retiring only queues, so the tree cannot
    // change under the walk; SetParent keeps it free of cycles, so it ends.
    std::vector<Entity*> pending(mChildren.rbegin(), mChildren.rend());
    // Pushing children in reverse puts the first one on top. With children A and B, where A has a
    // child C, the stack starts as B, A; popping A pushes C, so the order is A, C, B.
    while (!pending.empty())
    {
        Entity* entity = pending.back();
        pending.pop_back();
        RetireOne(entity);
        pending.insert(pending.end(), entity->mChildren.rbegin(), entity->mChildren.rend());
    }
}

void Entity::GetDebugString(StringBuilder& out) const
{
    out.Append("GUID:").Append(mGUID).Append(" Name: ").Append(mName).Append(" Tags: ");
    mTags.AppendToString(out);
    out.Append("\nPrefab: ").Append(mPrefabName).Append("\n");
    if (mParent)
        out.Append("Parent:").Append(mParent->mGUID).Append("\n");
    for (size_t i = 0; i < mComponents.size(); ++i)
    {
        out.Append(mComponents[i]->GetName()).Append(": ");
        mComponents[i]->GetDebugString(out);
        out.Append("\n");
    }
}

void Entity::DebugRender()
{
    if (!mSim)
        return;
    DebugRenderer* world = mSim->GetWorldDebugRenderer();
    DebugRenderer* frontEnd = mSim->GetFrontendDebugRenderer();
    // Both renderers are passed on even when null, so each component has to check them.
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->DebugRender(world, frontEnd);
    if (!world || !mWorldNode)
        return;
    Vector3 c[8];
    BoxCorners(mWorldNode->GetBoundingBox(), c);
    // Corner i and j share an edge when they differ in one coordinate.
    static const int kEdges[12][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 4},
                                      {2, 6}, {3, 5}, {3, 6}, {4, 7}, {5, 7}, {6, 7}};
    // Three edges meet at each of the eight corners and each edge has two ends, so 8 * 3 / 2 = 12
    // lines draw the box without repeats.
    for (const auto& edge : kEdges)
        mSim->AddWorldDebugLine(c[edge[0]], c[edge[1]], 0xFFFF0000u);
}
