// The Entity script class: how scripts hold and drive one entity, how its
// record finds the entity again, and the entity's table in the scripts' Ents.
// Every handler resolves the proxy, then reads or changes the Entity; the
// logic lives in the Entity and the entity manager.

#include "simlib/entity_lua.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "simlib/simhost.h"
#include "util/stringbuilder.h"

#include "lua.hpp"

namespace
{
// The game object's edit state, in which nothing is retired.
constexpr uint32_t kGameStateEdit = 2;

// An entity without a UI node is left as it is, and the script hears nothing of it; a world node
// is not moved here.
void MoveUINode(Entity* entity, bool toFront)
{
    if (SceneNode* node = entity->GetUINode())
    {
        if (toFront)
            node->MoveToFront();
        else
            node->MoveToBack();
    }
}
} // namespace

const char* const EntityLuaProxy::ClassName = "Entity";

// A null entity leaves every field at its default. With no simulation to ask, Resolve then never
// searches and the record stays empty for good.
EntityLuaProxy::EntityLuaProxy(Entity* entity)
{
    if (!entity)
        return;
    mEntity = entity;
    mSim = entity->GetSim();
    mGUID = entity->GetGUID();
    // The stamp marks the pointer as good for the current step, so Resolve looks it up again only
    // once the step number is higher. Without a simulation the pointer is kept as given.
    StepStamp = mSim ? mSim->GetStepNumber() : 0;
}

// Resolve calls this only with a simulation set, so mSim is not tested here. GetEntityByGUID
// answers null once the purge has marked the entity removed.
void EntityLuaProxy::FindAgain()
{
    mEntity = mSim->GetEntityManager()->GetEntityByGUID(mGUID);
    // The stamp moves on even when nothing was found, so a gone entity costs one lookup per step
    // and not one per call.
    StepStamp = mSim->GetStepNumber();
}

// Exactly one value is left on the stack on either path, so a caller can return 1 without looking
// at what was found.
void PushEntsEntry(lua_State* L, uint32_t guid)
{
    lua_getglobal(L, "Ents");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushnumber(L, static_cast<lua_Number>(guid));
    lua_gettable(L, -2);
    // Takes Ents out from under the entry, which leaves the entry alone on top.
    lua_remove(L, -2);
}

void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key)
{
    // From here the caller's value is no longer on top: it sits at -2 under Ents, then at -3 once
    // the entry has been fetched.
    lua_getglobal(L, "Ents");
    if (lua_istable(L, -1))
    {
        lua_pushnumber(L, static_cast<lua_Number>(guid));
        lua_gettable(L, -2);
        // Scripts own Ents: an entry that is not a table is left alone.
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, key);
            // The stack is now value, Ents, entry, key, so -4 is the caller's value. It is copied
            // because lua_rawset pops the key and the value it stores, and the original has to
            // stay for the caller.
            lua_pushvalue(L, -4);
            lua_rawset(L, -3);
        }
        // Drops the entry, or whatever stood in its place; the last pop then drops Ents, and the
        // stack is as it was on entry.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int EntityLuaProxy::GetGUID(lua_State* L)
{
    if (!Resolve())
    {
        // Answers an explicit nil where most getters here return no value at all.
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, static_cast<lua_Number>(mGUID));
    return 1;
}

int EntityLuaProxy::Retire(lua_State* L)
{
    if (!Resolve())
        return 0;
    // An entity without a simulation has no game state to forbid the retirement, so it goes
    // straight on to Retire.
    SimHost* sim = mEntity->GetSim();
    if (sim && sim->GetGameState() == kGameStateEdit)
        return 0;
    mEntity->Retire();
    return 0;
}

int EntityLuaProxy::SetName(lua_State* L)
{
    // The argument is checked before Resolve, here and in the other setters, so a wrong type
    // raises a Lua error even when the entity is gone.
    const char* name = luaL_checkstring(L, -1);
    if (Resolve())
        mEntity->SetName(name);
    return 0;
}

int EntityLuaProxy::GetName(lua_State* L)
{
    if (!Resolve())
        return 0;
    lua_pushlstring(L, mEntity->GetName().data(), mEntity->GetName().size());
    return 1;
}

int EntityLuaProxy::SetAABB(lua_State* L)
{
    const float width = CheckFloat(L, 1);
    const float height = CheckFloat(L, 2);
    if (Resolve())
        mEntity->SetAABB(width, height);
    return 0;
}

int EntityLuaProxy::SetPrefabName(lua_State* L)
{
    const char* name = luaL_checkstring(L, -1);
    if (Resolve())
        mEntity->SetPrefabName(name);
    return 0;
}

int EntityLuaProxy::GetPrefabName(lua_State* L)
{
    if (!Resolve())
        return 0;
    lua_pushlstring(L, mEntity->GetPrefabName().data(), mEntity->GetPrefabName().size());
    return 1;
}

// A retired entity still counts as valid until the purge marks it removed, because the lookup by
// GUID hides only removed ones.
int EntityLuaProxy::IsValid(lua_State* L)
{
    lua_pushboolean(L, Resolve());
    return 1;
}

int EntityLuaProxy::AddTag(lua_State* L)
{
    const char* tag = luaL_checkstring(L, 1);
    if (Resolve())
        mEntity->GetTags().AddTag(HashedString(tag));
    return 0;
}

int EntityLuaProxy::RemoveTag(lua_State* L)
{
    const char* tag = luaL_checkstring(L, 1);
    if (Resolve())
        mEntity->GetTags().RemoveTag(HashedString(tag));
    return 0;
}

int EntityLuaProxy::IsAwake(lua_State* L)
{
    // The test order matters: Resolve comes first so that a null entity is never read. A gone
    // entity answers false, and one never put to sleep answers true, as the sleep flag starts at
    // 0.
    lua_pushboolean(L, Resolve() && !mEntity->IsSleeping());
    return 1;
}

int EntityLuaProxy::HasTag(lua_State* L)
{
    // Only the hash is needed: the text is not interned for a query.
    const uint32_t hash = StringHash(luaL_checkstring(L, 1));
    lua_pushboolean(L, Resolve() && mEntity->GetTags().HasTag(hash));
    return 1;
}

// Undoes this entity's own local matrix only; its ancestors are not taken into account. The point
// comes back as three numbers, not as a table.
int EntityLuaProxy::WorldToLocalSpace(lua_State* L)
{
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    if (!Resolve())
        return 0;
    Vector3 out;
    Matrix4::TransformPoint(&out, mEntity->GetLocalInverseMatrix(), p);
    PushVector3(L, out);
    return 3;
}

int EntityLuaProxy::LocalToWorldSpace(lua_State* L)
{
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    if (!Resolve())
        return 0;
    Vector3 out;
    Matrix4::TransformPoint(&out, mEntity->GetLocalMatrix(), p);
    PushVector3(L, out);
    return 3;
}

// Applies the entity's own matrix first and then each ancestor's, from the nearest up to the root;
// another order gives another point once rotation or scale is involved. With plain offsets of 2 on
// x for the entity and 10 for its parent, the origin becomes x = 2, then x = 12.
int EntityLuaProxy::LocalToWorldSpaceIncParent(lua_State* L)
{
    Vector3 p = CheckVector3<Vector3>(L, 1);
    if (!Resolve())
        return 0;
    Matrix4::TransformPoint(&p, mEntity->GetLocalMatrix(), p);
    // SetParent refuses cycles, so the walk reaches the root.
    for (const Entity* a = mEntity->GetParent(); a; a = a->GetParent())
        Matrix4::TransformPoint(&p, a->GetLocalMatrix(), p);
    PushVector3(L, p);
    return 3;
}

int EntityLuaProxy::SetParent(lua_State* L)
{
    // Only an explicit nil makes the entity a root. A missing argument has the type LUA_TNONE and
    // goes on to the proxy check below.
    if (lua_type(L, 1) == LUA_TNIL)
    {
        if (Resolve())
            mEntity->SetParent(nullptr);
        return 0;
    }
    EntityLuaProxy* parent = LuaBinding<EntityLuaProxy>::Check(L, 1);
    // Both records are resolved, as either entity may have gone since its proxy was made; if one
    // has, the tree stays unchanged. A parent refused as a cycle is not reported to the script.
    if (Resolve() && parent->Resolve())
        mEntity->SetParent(parent->mEntity);
    return 0;
}

// Three outcomes: no value for a gone entity, nil for a root, and otherwise the parent's entry in
// Ents, which is the scripts' own object and not a new proxy.
int EntityLuaProxy::GetParent(lua_State* L)
{
    if (!Resolve())
        return 0;
    if (Entity* parent = mEntity->GetParent())
        PushEntsEntry(L, parent->GetGUID());
    else
        lua_pushnil(L);
    return 1;
}

int EntityLuaProxy::Show(lua_State* L)
{
    if (Resolve())
        mEntity->SetVisible(true);
    return 0;
}

int EntityLuaProxy::Hide(lua_State* L)
{
    if (Resolve())
        mEntity->SetVisible(false);
    return 0;
}

int EntityLuaProxy::IsVisible(lua_State* L)
{
    if (!Resolve())
        return 0;
    // The entity's own flag, not Entity::IsVisible: a shown child of a hidden parent still answers
    // true.
    lua_pushboolean(L, mEntity->IsVisibleFlag());
    return 1;
}

// Sets the flag only and wakes nobody. The entity manager reads it when it takes in a new world
// entity, so clearing it before then keeps a distant entity awake at intake.
int EntityLuaProxy::SetCanSleep(lua_State* L)
{
    const bool canSleep = luaL_checkboolean(L, 1) != 0;
    if (Resolve())
        mEntity->SetCanSleep(canSleep);
    return 0;
}

int EntityLuaProxy::GetCanSleep(lua_State* L)
{
    if (!Resolve())
        return 0;
    lua_pushboolean(L, mEntity->CanSleep());
    return 1;
}

int EntityLuaProxy::CallPrefabConstructionComplete(lua_State* L)
{
    if (Resolve())
        mEntity->CallPrefabConstructionComplete();
    return 0;
}

int EntityLuaProxy::SetClickable(lua_State* L)
{
    const bool clickable = luaL_checkboolean(L, 1) != 0;
    if (Resolve())
        mEntity->SetClickable(clickable);
    return 0;
}

// Selection decides which awake entities the manager's DebugRender draws.
int EntityLuaProxy::SetSelected(lua_State* L)
{
    const bool selected = luaL_checkboolean(L, 1) != 0;
    if (Resolve())
        mEntity->SetSelected(selected);
    return 0;
}

int EntityLuaProxy::GetDebugString(lua_State* L)
{
    if (!Resolve())
        return 0;
    StringBuilder text;
    mEntity->GetDebugString(text);
    // GetString may be null, and the empty literal stands in for it. Lua copies the bytes, so the
    // builder may go when the handler returns.
    lua_pushlstring(L, text.GetString() ? text.GetString() : "", text.GetLength());
    return 1;
}

int EntityLuaProxy::MoveToFront(lua_State* L)
{
    if (Resolve())
        MoveUINode(mEntity, true);
    return 0;
}

int EntityLuaProxy::MoveToBack(lua_State* L)
{
    if (Resolve())
        MoveUINode(mEntity, false);
    return 0;
}

// The strings are the names scripts call, so changing one breaks its callers even though the C++
// still compiles. The all-null row closes the table, and new rows belong before it.
const BindingRow<EntityLuaProxy> EntityLuaProxy::Methods[] = {
    {"GetGUID", &EntityLuaProxy::GetGUID, nullptr},
    {"Retire", &EntityLuaProxy::Retire, nullptr},
    {"SetName", &EntityLuaProxy::SetName, nullptr},
    {"GetName", &EntityLuaProxy::GetName, nullptr},
    {"SetAABB", &EntityLuaProxy::SetAABB, nullptr},
    {"SetPrefabName", &EntityLuaProxy::SetPrefabName, nullptr},
    {"GetPrefabName", &EntityLuaProxy::GetPrefabName, nullptr},
    {"IsValid", &EntityLuaProxy::IsValid, nullptr},
    {"AddTag", &EntityLuaProxy::AddTag, nullptr},
    {"RemoveTag", &EntityLuaProxy::RemoveTag, nullptr},
    {"IsAwake", &EntityLuaProxy::IsAwake, nullptr},
    {"HasTag", &EntityLuaProxy::HasTag, nullptr},
    {"WorldToLocalSpace", &EntityLuaProxy::WorldToLocalSpace, nullptr},
    {"LocalToWorldSpace", &EntityLuaProxy::LocalToWorldSpace, nullptr},
    {"LocalToWorldSpaceIncParent", &EntityLuaProxy::LocalToWorldSpaceIncParent, nullptr},
    {"SetParent", &EntityLuaProxy::SetParent, nullptr},
    {"GetParent", &EntityLuaProxy::GetParent, nullptr},
    {"Show", &EntityLuaProxy::Show, nullptr},
    {"Hide", &EntityLuaProxy::Hide, nullptr},
    {"IsVisible", &EntityLuaProxy::IsVisible, nullptr},
    {"SetCanSleep", &EntityLuaProxy::SetCanSleep, nullptr},
    {"GetCanSleep", &EntityLuaProxy::GetCanSleep, nullptr},
    {"CallPrefabConstructionComplete", &EntityLuaProxy::CallPrefabConstructionComplete, nullptr},
    {"SetClickable", &EntityLuaProxy::SetClickable, nullptr},
    {"SetSelected", &EntityLuaProxy::SetSelected, nullptr},
    {"GetDebugString", &EntityLuaProxy::GetDebugString, nullptr},
    {"MoveToFront", &EntityLuaProxy::MoveToFront, nullptr},
    {"MoveToBack", &EntityLuaProxy::MoveToBack, nullptr},
    {nullptr, nullptr, nullptr},
};

void EntityLuaProxy::RegisterScriptClass(lua_State* L)
{
    LuaBinding<EntityLuaProxy>::Register(L);
}
