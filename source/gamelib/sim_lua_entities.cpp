// Sim script class: entities, prefabs and queries.

#include "gamelib/game.h"
#include "gamelib/prefab.h"
#include "gamelib/sim_lua.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"
#include "util/TagSet.h"

#include "lua.hpp"

#include <algorithm>
#include <vector>

namespace
{
// Every string value of the table at index becomes a tag; anything else
// (including a non-table argument) gives an empty set.
void ReadTagSet(lua_State* L, int index, TagSet& out)
{
    if (!lua_istable(L, index))
        return;
    // A nil key starts the traversal. The index must count from the bottom of the stack: a
    // negative one would point elsewhere once the key is pushed.
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        // lua_type, not lua_isstring: a number must not be turned into text
        // in place, which would upset the traversal.
        if (lua_type(L, -1) == LUA_TSTRING)
            out.AddTag(HashedString(lua_tostring(L, -1)));
        // Only the value goes; lua_next needs the key left on top to find the next entry.
        lua_pop(L, 1);
    }
}

// Calls f(name) for every string value of the table at the top of the
// arguments (the last argument). With no argument at all, index 0 is no
// stack slot: argument 1 is checked instead, so the script hears "no value".
template <class F>
void ForEachStringValue(lua_State* L, F f)
{
    const int index = std::max(lua_gettop(L), 1);
    luaL_checktype(L, index, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        if (lua_type(L, -1) == LUA_TSTRING)
            f(lua_tostring(L, -1));
        // The text passed to f is sure to live only while its value is on the stack, so f must use
        // or copy it before it returns.
        lua_pop(L, 1);
    }
}

// Pushes exactly one value, the Ents entry or nil, so callers can return 1 whether or not an
// entity was found.
void PushEntityAnswer(lua_State* L, Entity* entity)
{
    if (entity)
        PushEntsEntry(L, entity->GetGUID());
    else
        lua_pushnil(L);
}

// The array of Ents entries of the entities, skipping those without one.
void PushEntityArray(lua_State* L, const std::vector<Entity*>& entities)
{
    // The size is only a preallocation; the array ends up shorter when entities are skipped.
    lua_createtable(L, static_cast<int>(entities.size()), 0);
    int n = 0;
    for (Entity* entity : entities)
    {
        PushEntsEntry(L, entity->GetGUID());
        if (lua_isnil(L, -1))
        {
            // The nil must go, or the table would no longer be at -2 when the next entry is
            // stored.
            lua_pop(L, 1);
            continue;
        }
        // The counter grows only for stored entries, so the array has no holes: of three entities
        // whose second has no entry, the first lands at 1 and the third at 2.
        lua_rawseti(L, -2, ++n);
    }
}
} // namespace

// Answers the script object of a new entity and also stores it as Ents[GUID] = { Entity = object
// }, the table through which the query methods here later find it.
int SimLuaProxy::CreateEntity(lua_State* L)
{
    Entity* entity = mSim->GetEntityManager()->CreateEntity();
    LuaBinding<EntityLuaProxy>::Push(L, new EntityLuaProxy(entity));
    lua_remove(L, -2); // the metatable
    lua_getglobal(L, "Ents");
    // Scripts own Ents: when they replaced it with something else, the
    // object is still answered, only not stored.
    if (lua_istable(L, -1))
    {
        lua_pushnumber(L, static_cast<lua_Number>(entity->GetGUID()));
        lua_createtable(L, 0, 1);
        // From the top the stack now holds the new table, the GUID, Ents and the object, so -4
        // copies the object and leaves the original below as the result.
        lua_pushvalue(L, -4);
        lua_setfield(L, -2, "Entity");
        // A raw store writes straight into Ents, without running a __newindex handler that scripts
        // may have set on it.
        lua_rawset(L, -3);
    }
    // Removes Ents, whatever its type, so that the object is on top again as the one result.
    lua_pop(L, 1);
    return 1;
}

int SimLuaProxy::GetNumberOfEntities(lua_State* L)
{
    lua_pushnumber(L, mSim->GetNumEntities());
    return 1;
}

// Answers the GUID as a number, not the script object that CreateEntity answers, or nil when
// nothing was spawned.
int SimLuaProxy::SpawnPrefab(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // In the edit state nothing is spawned and the script gets nil, the same answer as for a
    // failed spawn.
    if (mSim->GetGameState() == cGame::STATE_EDIT)
    {
        lua_pushnil(L);
        return 1;
    }
    Entity* entity = mSim->SpawnPrefab(name);
    if (entity)
        lua_pushnumber(L, static_cast<lua_Number>(entity->GetGUID()));
    else
        lua_pushnil(L);
    return 1;
}

int SimLuaProxy::FindFirstEntityWithTag(lua_State* L)
{
    const char* tag = luaL_checkstring(L, 1);
    PushEntityAnswer(L, mSim->GetEntityManager()->FindFirstEntityWithTag(HashedString(tag)));
    return 1;
}

// Takes x, y, z and a radius, then up to three tag tables: tags to have, tags not to have, and
// tags of which one is enough. A table left out or without strings gives an empty set.
int SimLuaProxy::FindEntities(lua_State* L)
{
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    const float z = CheckFloat(L, 3);
    const float radius = CheckFloat(L, 4);
    TagSet mustHave, cannotHave, mustHaveOne;
    ReadTagSet(L, 5, mustHave);
    ReadTagSet(L, 6, cannotHave);
    ReadTagSet(L, 7, mustHaveOne);
    std::vector<Entity*> found;
    found.reserve(20);
    // An empty set is handed over as null, so the entity manager sees "no such condition" rather
    // than a set with nothing in it. The radius comes after the sets here, though scripts pass it
    // before them.
    mSim->GetEntityManager()->FindEntities(x, y, z, mustHave.IsEmpty() ? nullptr : &mustHave,
                                           cannotHave.IsEmpty() ? nullptr : &cannotHave,
                                           mustHaveOne.IsEmpty() ? nullptr : &mustHaveOne, radius, found);
    PushEntityArray(L, found);
    return 1;
}

int SimLuaProxy::GetEntityAtScreenPoint(lua_State* L)
{
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    PushEntityAnswer(L, mSim->GetEntityAtScreenPoint(x, y));
    return 1;
}

int SimLuaProxy::GetEntitiesAtScreenPoint(lua_State* L)
{
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    // When the third argument is left out, the flag is true.
    const bool uiFirst = luaL_optboolean(L, 3, 1) != 0;
    std::vector<Entity*> candidates;
    mSim->GetEntitiesAtScreenPoint(x, y, uiFirst, candidates);
    lua_createtable(L, static_cast<int>(candidates.size()), 0);
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        PushEntsEntry(L, candidates[i]->GetGUID());
        // Lua arrays count from 1, so candidate 0 goes to slot 1 and the Sim's order is kept.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int SimLuaProxy::SetUIRoot(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    // mEntity is read only after Resolve has succeeded; an object that no longer resolves leaves
    // the UI root as it was.
    if (entity->Resolve())
        mSim->GetEntityManager()->SetUIRoot(entity->mEntity);
    return 0;
}

int SimLuaProxy::SetActiveAreaCenterpoint(lua_State* L)
{
    mSim->SetActiveAreaCentre(Vector3(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3)));
    return 0;
}

int SimLuaProxy::StringHash(lua_State* L)
{
    // The leading colons pick the global function; without them the name would mean this method.
    lua_pushnumber(L, static_cast<lua_Number>(::StringHash(luaL_checkstring(L, 1))));
    return 1;
}

int SimLuaProxy::LoadPrefabs(lua_State* L)
{
    // The table may follow other arguments, since ForEachStringValue looks at the last one. Values
    // that are not strings are passed over without an error.
    ForEachStringValue(L, [this](const char* name) { mGame.PreloadPrefab(HashedString(name)); });
    return 0;
}

int SimLuaProxy::UnloadPrefabs(lua_State* L)
{
    ForEachStringValue(L, [this](const char* name) { mGame.UnloadPrefab(HashedString(name)); });
    return 0;
}

int SimLuaProxy::UnregisterPrefabs(lua_State* L)
{
    ForEachStringValue(L, [this](const char* name) { mGame.UnregisterPrefab(HashedString(name)); });
    return 0;
}

int SimLuaProxy::UnregisterAllPrefabs(lua_State* L)
{
    mGame.UnregisterAllPrefabs();
    return 0;
}

int SimLuaProxy::UnloadAllPrefabs(lua_State* L)
{
    mGame.UnloadAllPrefabs();
    return 0;
}

int SimLuaProxy::RegisterPrefab(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // Both tables are checked before the prefab is registered, because an error raised afterwards
    // would leave the name taken by a prefab without its assets and dependencies.
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checktype(L, 3, LUA_TTABLE);
    Prefab* prefab = mGame.RegisterPrefab(name);
    if (!prefab)
        return 0; // the first registration of a name stays in force
    lua_pushnil(L);
    while (lua_next(L, 2))
    {
        if (lua_istable(L, -1))
        {
            // Each field pushed moves the asset table one slot down, hence -1, -2 and -3.
            // Afterwards type is at -3, file at -2 and param at -1.
            lua_getfield(L, -1, "type");
            lua_getfield(L, -2, "file");
            lua_getfield(L, -3, "param");
            // Only real strings count; an asset whose type or file is missing or a number is
            // skipped, and the rest are still added.
            const char* type = lua_type(L, -3) == LUA_TSTRING ? lua_tostring(L, -3) : nullptr;
            const char* file = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            // A param that is missing or not numeric reads as 0.
            const float param = static_cast<float>(lua_tonumber(L, -1));
            if (type && file)
                prefab->AddAsset(type, file, param);
            // Drops the three fields, so the pop after this block removes the asset table and
            // leaves the key for lua_next.
            lua_pop(L, 3);
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, 3))
    {
        if (lua_type(L, -1) == LUA_TSTRING)
            prefab->AddDependency(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int SimLuaProxy::PreloadFile(lua_State* L)
{
    // The name is only checked, so a wrong argument raises an error, but no file is loaded here.
    luaL_checkstring(L, 1);
    return 0;
}
