// Sleep by distance, radius queries and picking over the spatial partition.

#include "simlib/entitymanager.h"

#include "simlib/simhost.h"

#include <algorithm>

namespace
{
// Left squared to spare a root, so callers compare against squared limits: 4.0f stands for a
// distance of 2.
float DistanceSquared(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
} // namespace

// Strictly less, so two equally distant entities compare false both ways, as std::sort requires of
// its ordering.
bool CompareDistanceToPoint(const Vector3& point, const Entity* a, const Entity* b)
{
    return DistanceSquared(a->GetPosition(), point) < DistanceSquared(b->GetPosition(), point);
}

// An awake entity leaves beyond 64 * 1.2 = 76.8 units and a sleeping one returns at 64, so at 70
// either keeps the state it has. Height counts in the distance, and without a sim the centre is
// the world origin.
bool EntityManager::IsOutsideActiveArea(const Entity* entity) const
{
    const Vector3 centre = mSim ? mSim->GetActiveAreaCentre() : Vector3{0.0f, 0.0f, 0.0f};
    // Hysteresis: an awake entity must go farther before it falls asleep than
    // an asleep one must come near to wake.
    const float radius = kSleepRadius * (entity->IsSleeping() ? 1.0f : kAwakeFactor);
    return DistanceSquared(entity->GetPosition(), centre) > radius * radius;
}

void EntityManager::SleepVisit(Entity* entity)
{
    if (entity->CanSleep() && entity->IsWorldSpace())
    {
        const bool asleep = IsOutsideActiveArea(entity);
        // Acts on a change only, so the awake lists are not reworked for entities that stay as
        // they are.
        if (asleep != entity->IsSleeping())
            SetEntitySleeping(entity, asleep);
        return;
    }
    // An entity that may not sleep, or is not in world space, is kept awake at any distance.
    MakeAwake(entity);
    entity->SetSleeping(false);
}

void EntityManager::UpdateActiveArea()
{
    if (!mSim || mSim->GetGameState() != 0)
        return;
    mPlacements->SettleAll();
    const Vector3 centre = mSim->GetActiveAreaCentre();
    // Both walks measure from the sim's current centre; only the square searched differs.
    auto visit = [this](Entity* entity) {
        SleepVisit(entity);
        return true;
    };
    // The half size of 96 exceeds the 76.8 limit, so entities just past it are still visited and
    // can fall asleep.
    mPartition->ForEachInSquare(centre.x, centre.z, kSleepPassHalfSize, visit);
    // Entities near the old centre that are now too far fall asleep there.
    if (DistanceSquared(centre, mActiveAreaCentre) > 4.0f)
        mPartition->ForEachInSquare(mActiveAreaCentre.x, mActiveAreaCentre.z, kSleepPassHalfSize, visit);
    // Stored after both walks, because the second needs the previous centre.
    mActiveAreaCentre = centre;
}

void EntityManager::OnEntityMoved(Entity* entity, const Vector3& newPosition, const Vector3& oldPosition)
{
    if (!entity->IsWorldSpace())
        return;
    mPartition->Update(entity, entity->GetPosition().x, entity->GetPosition().z);
    for (Entity* child : entity->GetChildren())
        mPartition->Update(child, child->GetPosition().x, child->GetPosition().z);
    // Moves of one unit or less do not re-decide sleep here.
    if (DistanceSquared(newPosition, oldPosition) > 1.0f)
    {
        const bool asleep = IsOutsideActiveArea(entity);
        if (asleep != entity->IsSleeping())
            SetEntitySleeping(entity, asleep);
    }
}

void EntityManager::FindEntities(float x, float y, float z, const TagSet* all, const TagSet* cannot,
                                 const TagSet* oneOf, float radius, std::vector<Entity*>& out) const
{
    mPlacements->SettleAll();
    const Vector3 point{x, y, z};
    const float radiusSquared = radius * radius;
    // The square is a coarse filter: with radius 10, an entity 9 off in both x and z is visited,
    // but 81 + 81 = 162 exceeds 100 and rejects it.
    mPartition->ForEachInSquare(x, z, radius, [&](Entity* entity) {
        const TagSet& tags = entity->GetTags();
        if (oneOf && !tags.HasAnyTag(*oneOf))
            return true;
        if (all && !tags.HasAllTags(*all))
            return true;
        if (cannot && tags.HasAnyTag(*cannot))
            return true;
        // Written so that a NaN radius or position finds nothing.
        if (!(DistanceSquared(entity->GetPosition(), point) <= radiusSquared))
            return true;
        out.push_back(entity);
        return true;
    });
    // Sorts the whole vector, so entries already in out are ordered along with the new ones.
    std::sort(out.begin(), out.end(),
              [&point](const Entity* a, const Entity* b) { return CompareDistanceToPoint(point, a, b); });
}

Entity* EntityManager::GetEntityAtScreenPoint(uint8_t worldFlag, float x, float y, std::vector<Entity*>* out)
{
    if (worldFlag == 0)
    {
        // Looked up by GUID on each call, so a purged root gives null instead of a stale pointer.
        Entity* root = mUIRootGUID != Entity::INVALID ? GetEntityByGUID(mUIRootGUID) : nullptr;
        if (!root)
            return nullptr;
        Entity* hit = root->PickUI(x, y);
        if (out)
            out->push_back(hit);
        return hit;
    }

    mPlacements->SettleAll();
    PickView view;
    if (!mSim || !mSim->GetPickView(x, y, view))
        return nullptr;
    Vector3 ground{0.0f, 0.0f, 0.0f};
    float t = 0.0f;
    if (RayHitsGround(view.mRayOrigin, view.mRayDirection, t))
        ground = Vector3{view.mRayOrigin.x + t * view.mRayDirection.x, view.mRayOrigin.y + t * view.mRayDirection.y,
                         view.mRayOrigin.z + t * view.mRayDirection.z};

    static const HashedString sFX("FX");
    static const HashedString sInLimbo("INLIMBO");
    static const HashedString sNoClick("NOCLICK");
    Entity* best = nullptr;
    float bestDistance = 0.0f;
    std::vector<Entity*> candidates;
    mPartition->ForEachInSquare(ground.x, ground.z, kPickHalfSize, [&](Entity* entity) {
        if (!entity->IsVisible())
            return true;
        if (!SphereInFrustum(view.mFrustum, entity->GetPosition(), entity->GetPickDepth()))
            return true;
        Vector3 hit{0.0f, 0.0f, 0.0f};
        if (!entity->HitTestInView(worldFlag, x, y, view, hit))
            return true;
        Entity* target = entity;
        // A hit on an effect counts for its parent, and the tag tests below then read the parent's
        // tags. A parent hit directly and through two effects is listed three times.
        if (entity->GetTags().HasTag(sFX.GetHash()) && entity->GetParent())
            target = entity->GetParent();
        if (target->GetTags().HasTag(sInLimbo.GetHash()) || target->GetTags().HasTag(sNoClick.GetHash()))
            return true;
        // Only a caller asking for every hit needs them listed and sorted.
        if (out)
            candidates.push_back(target);
        // Measured to the hit point, while the list below is sorted by entity position, so the
        // returned entity need not be the first candidate. On a tie the earlier hit stays.
        const float d = DistanceSquared(hit, view.mEye);
        if ((!best || bestDistance > d) && target->IsVisibleFlag())
        {
            best = target;
            bestDistance = d;
        }
        return true;
    });
    if (out)
    {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&view](const Entity* a, const Entity* b) { return CompareDistanceToPoint(view.mEye, a, b); });
        *out = candidates;
    }
    return best;
}
