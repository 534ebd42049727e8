/*
 * Exposes the road component to scripts. Each method finds the component, reads its arguments from
 * the Lua stack and forwards them to the component, and IsOnRoad alone hands a value back.
 * Arguments are checked before the component is changed, so a script error leaves the roads as
 * they were. Strip calls refer to the road begun last, and GenerateQuadTree belongs after the last
 * GenerateVB.
 */
#include "game/world/roadmanager_lua.h"

#include "game/world/roadmanager.h"

namespace
{
// The strip argument, raising the script error for one that names no strip
// of a begun road.
int32_t CheckStrip(lua_State* L, const RoadManagerComponent& roads)
{
    const int32_t strip = CheckInt32(L, 1, -1);
    // luaL_error does not return, so callers get only strips that HasStrip accepted.
    if (!roads.HasStrip(strip))
        luaL_error(L, "RoadManager: strip %d of no road (strips are 0..3, after BeginRoad)", static_cast<int>(strip));
    return strip;
}
} // namespace

// Declares roads in the calling method and leaves that method with no results when nothing
// resolves. The caller's semicolon completes the last return.
#define ROADS_OR_RETURN()                                                                                              \
    RoadManagerComponent* roads = Resolve<RoadManagerComponent>(L);                                                    \
    if (!roads)                                                                                                        \
    return 0

const char* const RoadManagerLuaProxy::ClassName = "RoadManager";
// The row of nulls marks the end of the table and has to stay last.
const BindingRow<RoadManagerLuaProxy> RoadManagerLuaProxy::Methods[] = {
    {"IsOnRoad", &RoadManagerLuaProxy::IsOnRoad, nullptr},
    {"AddControlPoint", &RoadManagerLuaProxy::AddControlPoint, nullptr},
    {"AddSmoothedControlPoint", &RoadManagerLuaProxy::AddSmoothedControlPoint, nullptr},
    {"BeginRoad", &RoadManagerLuaProxy::BeginRoad, nullptr},
    {"SetStripEffect", &RoadManagerLuaProxy::SetStripEffect, nullptr},
    {"SetStripWrapMode", &RoadManagerLuaProxy::SetStripWrapMode, nullptr},
    {"SetStripTextures", &RoadManagerLuaProxy::SetStripTextures, nullptr},
    {"SetStripUVAnimStep", &RoadManagerLuaProxy::SetStripUVAnimStep, nullptr},
    {"GenerateVB", &RoadManagerLuaProxy::GenerateVB, nullptr},
    {"GenerateQuadTree", &RoadManagerLuaProxy::GenerateQuadTree, nullptr},
    {nullptr, nullptr, nullptr},
};

int RoadManagerLuaProxy::IsOnRoad(lua_State* L)
{
    ROADS_OR_RETURN();
    // Takes a vector, unlike the point methods with their two numbers; y is ignored because the
    // test is made on the ground plane.
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    lua_pushboolean(L, roads->IsOnRoad(p.x, p.z));
    return 1;
}

int RoadManagerLuaProxy::AddControlPoint(lua_State* L)
{
    ROADS_OR_RETURN();
    const float x = CheckFloat(L, 1), z = CheckFloat(L, 2);
    roads->AddControlPoint(x, z);
    return 0;
}

int RoadManagerLuaProxy::AddSmoothedControlPoint(lua_State* L)
{
    ROADS_OR_RETURN();
    const float x = CheckFloat(L, 1), z = CheckFloat(L, 2);
    roads->AddSmoothedControlPoint(x, z);
    return 0;
}

int RoadManagerLuaProxy::BeginRoad(lua_State* L)
{
    ROADS_OR_RETURN();
    roads->BeginRoad();
    return 0;
}

int RoadManagerLuaProxy::SetStripEffect(lua_State* L)
{
    ROADS_OR_RETURN();
    const int32_t strip = CheckStrip(L, *roads);
    // The result can be dropped: false means a bad strip, which CheckStrip has already ruled out.
    roads->SetStripEffect(strip, luaL_checkstring(L, 2));
    return 0;
}

int RoadManagerLuaProxy::SetStripWrapMode(lua_State* L)
{
    ROADS_OR_RETURN();
    const int32_t strip = CheckStrip(L, *roads);
    const uint32_t u = static_cast<uint32_t>(CheckInt32(L, 2, 0));
    const uint32_t v = static_cast<uint32_t>(CheckInt32(L, 3, 0));
    roads->SetStripWrapMode(strip, u, v);
    return 0;
}

int RoadManagerLuaProxy::SetStripTextures(lua_State* L)
{
    ROADS_OR_RETURN();
    const int32_t strip = CheckStrip(L, *roads);
    // The three names are read before the call, so a wrong type in the last one raises its error
    // while the strip still has its old textures.
    const char* shape = luaL_checkstring(L, 2);
    const char* detail = luaL_checkstring(L, 3);
    const char* minimap = luaL_checkstring(L, 4);
    roads->SetStripTextures(strip, shape, detail, minimap);
    return 0;
}

int RoadManagerLuaProxy::SetStripUVAnimStep(lua_State* L)
{
    ROADS_OR_RETURN();
    const int32_t strip = CheckStrip(L, *roads);
    const float u = CheckFloat(L, 2), v = CheckFloat(L, 3);
    roads->SetStripUVAnimStep(strip, u, v);
    return 0;
}

int RoadManagerLuaProxy::GenerateVB(lua_State* L)
{
    ROADS_OR_RETURN();
    const int32_t iterations = CheckInt32(L, 1, 0);
    const float centreMin = CheckFloat(L, 2), centreMax = CheckFloat(L, 3);
    const float edgeMin = CheckFloat(L, 4), edgeMax = CheckFloat(L, 5);
    const float unused = CheckFloat(L, 6);
    const bool wobble = CheckBoolean(L, 7);
    // Tested while still signed: -1 cast to uint32_t would be 4294967295 and would pass the
    // component's own test against zero.
    if (iterations <= 0)
        return luaL_error(L, "RoadManager: GenerateVB needs at least one iteration");
    // This and the point count are tested by the component too; testing them here gives the script
    // a distinct message, and leaves the last error for a refusal by the builder itself.
    if (roads->GetBuilder().GetCurrentRoad() < 0)
        return luaL_error(L, "RoadManager: GenerateVB before BeginRoad");
    if (roads->GetBuilder().GetControlPoints().size() < 2)
        return luaL_error(L, "RoadManager: GenerateVB needs at least two points");
    if (!roads->GenerateVB(static_cast<uint32_t>(iterations), centreMin, centreMax, edgeMin, edgeMax, unused, wobble))
        return luaL_error(L, "RoadManager: GenerateVB refused the road");
    return 0;
}

int RoadManagerLuaProxy::GenerateQuadTree(lua_State* L)
{
    ROADS_OR_RETURN();
    roads->GenerateQuadTree();
    return 0;
}
