/*
 * Exposes path searches, line clearance and wall marks to scripts, turning Lua stack values into
 * PathfinderComponent calls and the answers back into Lua values. Each method resolves the
 * component first and returns no values when there is none. Searching spans several calls:
 * SubmitSearch hands out an id, GetSearchStatus polls it, GetSearchResult reads the steps once the
 * search has ended, and KillSearch takes the same id. A point fills three argument slots, so two
 * points put the options table at slot 7.
 */
#include "game/world/pathfinder_lua.h"

#include "game/world/pathfindercomponent.h"
#include "systemlib/hashedstring.h"

#include <cmath>

namespace
{
// Here index is the argument the error blames and actual the stack slot whose type it reports:
// {ignorewalls = 1} gives "boolean expected, got number". luaL_argerror never returns but is
// declared to return int, hence the unreachable mark to satisfy noreturn.
[[noreturn]] void TypeError(lua_State* L, int index, const char* expected, int actual)
{
    luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", expected, luaL_typename(L, actual)));
    __builtin_unreachable();
}

// The options table at index, when there is one. Keys are compared by their
// case-blind hash; other keys are ignored whatever their value.
PathSearchOptions CheckOptions(lua_State* L, int index)
{
    PathSearchOptions options;
    if (lua_isnoneornil(L, index))
        return options;
    luaL_checktype(L, index, LUA_TTABLE);
    const uint32_t creep = StringHash("ignorecreep");
    const uint32_t walls = StringHash("ignorewalls");
    // The nil starts the traversal; lua_next then swaps each key for the next key and its value,
    // leaving the key at -2 and the value at -1. Since the stack grows here, index has to be an
    // absolute slot, not a negative one.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        const int keyType = lua_type(L, -2);
        if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
            TypeError(L, index, "string", -2);
        // A copy, since reading a number key as text would change the key
        // the traversal continues from.
        lua_pushvalue(L, -2);
        const uint32_t hash = StringHash(lua_tostring(L, -1));
        lua_pop(L, 1);
        bool* option = hash == creep ? &options.mIgnoreCreep : hash == walls ? &options.mIgnoreWalls : nullptr;
        if (option)
        {
            if (!lua_isboolean(L, -1))
                TypeError(L, index, "boolean", -1);
            *option = lua_toboolean(L, -1) != 0;
        }
        // Drops the value but keeps the key, which the next lua_next call needs.
        lua_pop(L, 1);
    }
    return options;
}

// A search id: a number truncated to an integer; one that is no 32-bit id
// names no search. (Checked as a number, so that a huge value is refused
// here rather than converted to an integer out of range.)
bool CheckSearchId(lua_State* L, int index, uint32_t& id)
{
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, index)));
    // Written as a negated range test so that NaN, which fails every ordered comparison, is
    // refused too. Truncation came first: 7.9 becomes 7, -0.5 becomes zero and passes, -1 is
    // refused.
    if (!(value >= 0.0 && value <= 4294967295.0))
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}
} // namespace

const char* const PathfinderLuaProxy::ClassName = "Pathfinder";
const BindingRow<PathfinderLuaProxy> PathfinderLuaProxy::Methods[] = {
    {"IsClear", &PathfinderLuaProxy::IsClear, nullptr},
    {"AddWall", &PathfinderLuaProxy::AddWall, nullptr},
    {"RemoveWall", &PathfinderLuaProxy::RemoveWall, nullptr},
    {"HasWall", &PathfinderLuaProxy::HasWall, nullptr},
    {"SubmitSearch", &PathfinderLuaProxy::SubmitSearch, nullptr},
    {"GetSearchStatus", &PathfinderLuaProxy::GetSearchStatus, nullptr},
    {"GetSearchResult", &PathfinderLuaProxy::GetSearchResult, nullptr},
    {"KillSearch", &PathfinderLuaProxy::KillSearch, nullptr},
    {"GetPathTileIndexFromPoint", &PathfinderLuaProxy::GetPathTileIndexFromPoint, nullptr},
    {"LogPathNodeFromPoint", &PathfinderLuaProxy::LogPathNodeFromPoint, nullptr},
    {nullptr, nullptr, nullptr},
};

int PathfinderLuaProxy::IsClear(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    const Vector3 a = CheckVector3<Vector3>(L, 1);
    const Vector3 b = CheckVector3<Vector3>(L, 4);
    const PathSearchOptions options = CheckOptions(L, 7);
    lua_pushboolean(L, c->IsClear(a, b, options));
    return 1;
}

int PathfinderLuaProxy::AddWall(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    c->AddWall(CheckVector3<Vector3>(L, 1));
    return 0;
}

int PathfinderLuaProxy::RemoveWall(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    c->RemoveWall(CheckVector3<Vector3>(L, 1));
    return 0;
}

int PathfinderLuaProxy::HasWall(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    lua_pushboolean(L, c->HasWall(CheckVector3<Vector3>(L, 1)));
    return 1;
}

int PathfinderLuaProxy::SubmitSearch(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    const Vector3 start = CheckVector3<Vector3>(L, 1);
    const Vector3 end = CheckVector3<Vector3>(L, 4);
    const PathSearchOptions options = CheckOptions(L, 7);
    // Pushed as a number, the form CheckSearchId reads back; an unsigned id could exceed a 32-bit
    // signed integer.
    lua_pushnumber(L, c->SubmitSearch(start, end, options));
    return 1;
}

int PathfinderLuaProxy::GetSearchStatus(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    uint32_t id = 0;
    int32_t state = 0;
    // The id is filled in before the component sees it; a refused id and a failed lookup look
    // alike to the script, which gets no value.
    if (!CheckSearchId(L, 1, id) || !c->GetSearchStatus(id, state))
        return 0;
    lua_pushinteger(L, state);
    return 1;
}

int PathfinderLuaProxy::GetSearchResult(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    uint32_t id = 0;
    // A search still running gives null, so the script gets nothing rather than a partial path; an
    // ended search without steps gives an empty list.
    const std::vector<PathNodeIndex>* steps = CheckSearchId(L, 1, id) ? c->GetEndedSteps(id) : nullptr;
    if (!steps)
        return 0;
    // Nothing of ours that needs freeing is alive while the tables are made.
    lua_createtable(L, 0, 1);
    lua_createtable(L, static_cast<int>(steps->size()), 0);
    int index = 0;
    for (const PathNodeIndex& step : *steps)
    {
        Vector3 at;
        if (!c->GetStepPosition(step, at))
            continue;
        lua_createtable(L, 0, 3);
        lua_pushnumber(L, at.x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, at.y);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, at.z);
        lua_setfield(L, -2, "z");
        // The index advances only for steps that have a position, so the list has no holes: with
        // five steps and the third off the map, the script sees entries 1 to 4.
        lua_rawseti(L, -2, ++index);
    }
    lua_setfield(L, -2, "steps");
    return 1;
}

int PathfinderLuaProxy::KillSearch(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    uint32_t id = 0;
    if (CheckSearchId(L, 1, id))
        c->KillSearch(id);
    return 0;
}

int PathfinderLuaProxy::GetPathTileIndexFromPoint(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    int32_t cx = 0;
    int32_t cy = 0;
    // The script gets two results, or none off the map, where both variables of an assignment read
    // nil.
    if (!c->GetPathTileIndexFromPoint(CheckVector3<Vector3>(L, 1), cx, cy))
        return 0;
    lua_pushinteger(L, cx);
    lua_pushinteger(L, cy);
    return 2;
}

int PathfinderLuaProxy::LogPathNodeFromPoint(lua_State* L)
{
    PathfinderComponent* c = Resolve<PathfinderComponent>(L);
    if (!c)
        return 0;
    c->LogPathNodeFromPoint(CheckVector3<Vector3>(L, 1));
    return 0;
}
