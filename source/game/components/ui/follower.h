#pragma once

// Keeps its entity's Transform on a named symbol of another entity's
// animation, every update. A target that is gone, or has no AnimState, is
// simply not followed until it is back. Main thread only.

#include "simlib/component.h"
#include "systemlib/hashedstring.h"

class Transform;

class Follower : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Follower"; }
    void Update(float dt) override;
    void OnAddedToEntity() override;

    // Follows the symbol of that entity's animation from now on, moved by
    // the offset in the symbol's space; keeps the entity awake until placed.
    void FollowSymbol(uint32_t parentGUID, const HashedString& symbol, const Vector3& offset);
    uint32_t GetParentGUID() const { return mParentGUID; }

private:
    HashedString mSymbol;
    Vector3 mOffset{0.0f, 0.0f, 0.0f};
    uint32_t mParentGUID = 0;
    Transform* mTransform = nullptr;
};
