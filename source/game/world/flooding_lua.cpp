/*
 * Lets Lua scripts read and steer the world's flooding. Each function here resolves its component
 * first, then reads its arguments by stack position and either asks the component, for points and
 * tiles, or goes straight to its FloodField, for depth, mode and spawner frequency. When the
 * component does not resolve, the call returns no values and its arguments are not checked. The
 * Methods tables tie script names to functions, some of them inherited from the proxy base.
 */
#include "game/world/flooding_lua.h"

#include "game/world/flooding.h"

#include <cmath>

namespace
{
// A mode number: truncated and compared with 0 (as a double, so any number is safe).
uint32_t CheckMode(lua_State* L, int index)
{
    // The value is not cast to an integer, which would be undefined for a huge number or NaN. 0.9
    // and -0.5 truncate to zero and give 0; 2 and -1 give 1, and so does NaN, which compares
    // unequal to zero.
    const double value = luaL_checknumber(L, index);
    return std::trunc(value) != 0.0 ? 1u : 0u;
}
} // namespace

// Declares the local `flooding` for the rest of the function. It expands to two statements, so it
// must stand directly in a function body, not under an unbraced if.
#define FLOODING_OR_RETURN()                                                                                           \
    Flooding* flooding = Resolve<Flooding>(L);                                                                         \
    if (!flooding)                                                                                                     \
    return 0

const char* const FloodingLuaProxy::ClassName = "Flooding";
// SetUpdateInterval, AddRenderLayer, GetAsString and SetFromString are members of the
// MapOverlayLuaProxy base. The array is declared without a size, so the null row marks its end and
// must stay last.
const BindingRow<FloodingLuaProxy> FloodingLuaProxy::Methods[] = {
    {"OnFlood", &FloodingLuaProxy::OnFlood, nullptr},
    {"SetUpdateInterval", &FloodingLuaProxy::SetUpdateInterval, nullptr},
    {"AddRenderLayer", &FloodingLuaProxy::AddRenderLayer, nullptr},
    {"GetAsString", &FloodingLuaProxy::GetAsString, nullptr},
    {"SetFromString", &FloodingLuaProxy::SetFromString, nullptr},
    {"SetTargetDepth", &FloodingLuaProxy::SetTargetDepth, nullptr},
    {"GetTargetDepth", &FloodingLuaProxy::GetTargetDepth, nullptr},
    {"GetTileData", &FloodingLuaProxy::GetTileData, nullptr},
    {"SetIsPositionFlooded", &FloodingLuaProxy::SetIsPositionFlooded, nullptr},
    {"SetIsPositionBlocked", &FloodingLuaProxy::SetIsPositionBlocked, nullptr},
    {"SetPositionPuddleSource", &FloodingLuaProxy::SetPositionPuddleSource, nullptr},
    {"GetTileCenterPoint", &FloodingLuaProxy::GetTileCenterPoint, nullptr},
    {"ChangeToTideMode", &FloodingLuaProxy::ChangeToTideMode, nullptr},
    {"ChangeToFloodMode", &FloodingLuaProxy::ChangeToFloodMode, nullptr},
    {"SetSpawnerFrequency", &FloodingLuaProxy::SetSpawnerFrequency, nullptr},
    {"GetSpawnerFrequency", &FloodingLuaProxy::GetSpawnerFrequency, nullptr},
    {"SetModeData", &FloodingLuaProxy::SetModeData, nullptr},
    {"GetModeData", &FloodingLuaProxy::GetModeData, nullptr},
    {nullptr, nullptr, nullptr},
};

int FloodingLuaProxy::OnFlood(lua_State* L)
{
    FLOODING_OR_RETURN();
    lua_pushboolean(L, flooding->IsPositionFlooded(CheckVector3<Vector3>(L, 1)));
    return 1;
}

int FloodingLuaProxy::SetTargetDepth(lua_State* L)
{
    FLOODING_OR_RETURN();
    flooding->GetField().SetTargetDepth(luaL_checknumber(L, 1));
    return 0;
}

// Pushed as an integer, so a fraction given to SetTargetDepth does not come back.
int FloodingLuaProxy::GetTargetDepth(lua_State* L)
{
    FLOODING_OR_RETURN();
    lua_pushinteger(L, flooding->GetField().GetTargetDepth());
    return 1;
}

// Takes x and z as arguments 1 and 2, with no y between them, unlike the point functions. The line
// goes to the log; the script gets nothing back.
int FloodingLuaProxy::GetTileData(lua_State* L)
{
    FLOODING_OR_RETURN();
    const double x = luaL_checknumber(L, 1), z = luaL_checknumber(L, 2);
    flooding->LogTileData(x, z);
    return 0;
}

int FloodingLuaProxy::SetIsPositionFlooded(lua_State* L)
{
    FLOODING_OR_RETURN();
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    // The point takes arguments 1 to 3, so the flag is the fourth.
    flooding->SetIsPositionFlooded(p, CheckBoolean(L, 4));
    return 0;
}

int FloodingLuaProxy::SetIsPositionBlocked(lua_State* L)
{
    FLOODING_OR_RETURN();
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    const bool blocked = CheckBoolean(L, 4), apply = CheckBoolean(L, 5);
    flooding->SetIsPositionBlocked(p, blocked, apply);
    return 0;
}

int FloodingLuaProxy::SetPositionPuddleSource(lua_State* L)
{
    FLOODING_OR_RETURN();
    flooding->SetPositionPuddleSource(CheckVector3<Vector3>(L, 1));
    return 0;
}

// Off the grid the script gets no values at all, so it must test the first result for nil before
// using it.
int FloodingLuaProxy::GetTileCenterPoint(lua_State* L)
{
    FLOODING_OR_RETURN();
    Vector3 centre;
    if (!flooding->GetTileCenterPoint(CheckVector3<Vector3>(L, 1), centre))
        return 0;
    return PushVector3(L, centre);
}

// Changes only the requested mode; the applied mode keeps its value until something else sets it.
int FloodingLuaProxy::ChangeToTideMode(lua_State* L)
{
    FLOODING_OR_RETURN();
    flooding->GetField().mRequestedMode = FloodField::kTideMode;
    return 0;
}

int FloodingLuaProxy::ChangeToFloodMode(lua_State* L)
{
    FLOODING_OR_RETURN();
    flooding->GetField().mRequestedMode = FloodField::kFloodMode;
    return 0;
}

int FloodingLuaProxy::SetSpawnerFrequency(lua_State* L)
{
    FLOODING_OR_RETURN();
    flooding->GetField().mSpawnerFrequency = CheckFloat(L, 1);
    return 0;
}

int FloodingLuaProxy::GetSpawnerFrequency(lua_State* L)
{
    FLOODING_OR_RETURN();
    lua_pushnumber(L, flooding->GetField().mSpawnerFrequency);
    return 1;
}

int FloodingLuaProxy::SetModeData(lua_State* L)
{
    FLOODING_OR_RETURN();
    // Both arguments are read before either field is written, so a Lua error on the second leaves
    // the pair as it was.
    const uint32_t requested = CheckMode(L, 1), applied = CheckMode(L, 2);
    flooding->GetField().mRequestedMode = requested;
    flooding->GetField().mAppliedMode = applied;
    return 0;
}

// Returns requested, then applied: the order SetModeData takes them in, so a saved pair can be
// passed straight back.
int FloodingLuaProxy::GetModeData(lua_State* L)
{
    FLOODING_OR_RETURN();
    lua_pushinteger(L, flooding->GetField().mRequestedMode);
    lua_pushinteger(L, flooding->GetField().mAppliedMode);
    return 2;
}

const char* const FloodingEntityLuaProxy::ClassName = "FloodingEntity";
const BindingRow<FloodingEntityLuaProxy> FloodingEntityLuaProxy::Methods[] = {
    {"SetRadius", &FloodingEntityLuaProxy::SetRadius, nullptr},
    {nullptr, nullptr, nullptr},
};

// Also marks the entity as triggered, even when the radius is unchanged.
int FloodingEntityLuaProxy::SetRadius(lua_State* L)
{
    FloodingEntity* entity = Resolve<FloodingEntity>(L);
    if (!entity)
        return 0;
    entity->SetRadius(CheckFloat(L, 1));
    return 0;
}

const char* const FloodingBlockerEntityLuaProxy::ClassName = "FloodingBlockerEntity";
// Nothing of its own to call: the table holds just its end marker.
const BindingRow<FloodingBlockerEntityLuaProxy> FloodingBlockerEntityLuaProxy::Methods[] = {
    {nullptr, nullptr, nullptr},
};
