/*
 * Each update looks up the followed entity, asks its animation where the symbol is and moves this
 * entity's transform there.
 */
#include "game/components/ui/follower.h"

#include "game/components/render/animstate.h"
#include "game/components/transform.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"

::ComponentID Follower::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("follower");
    return id;
}

void Follower::OnAddedToEntity()
{
    // Looked up once, so the Transform has to be on the entity before this component; without it
    // Update does nothing.
    mTransform = GetEntity()->GetComponent<Transform>();
    GetEntity()->SetCanSleep(false);
}

// Only stores the target; the entity moves at the next Update.
void Follower::FollowSymbol(uint32_t parentGUID, const HashedString& symbol, const Vector3& offset)
{
    mParentGUID = parentGUID;
    mSymbol = symbol;
    mOffset = offset;
    GetEntity()->SetCanSleep(false);
}

void Follower::Update(float)
{
    if (!mTransform)
        return;
    SimHost* sim = GetEntity()->GetSim();
    EntityManager* entities = sim ? sim->GetEntityManager() : nullptr;
    // Found by GUID every time instead of keeping a pointer, which would dangle once the target is
    // destroyed.
    Entity* parent = entities ? entities->GetEntityByGUID(mParentGUID) : nullptr;
    if (!parent)
        return;
    const AnimStateComponent* anim = parent->GetComponent<AnimStateComponent>();
    if (!anim)
        return;
    const Matrix4 m = anim->GetSymbolPosition(mSymbol, mOffset);
    const Vector3 p(m.m[3], m.m[7], m.m[11]);
    mTransform->SetPosition(p.x, p.y, p.z);
    if (p.x != 0.0f && p.y != 0.0f && p.z != 0.0f)
        GetEntity()->SetCanSleep(true);
}
