/*
 * Turns script calls into records on the entity's DebugRenderComponent. Each handler resolves the
 * component first and does nothing when there is none, then reads its arguments from the Lua stack
 * and passes them on. SetZ, Line, String and Circle read numbers leniently, while Box, Poly and
 * Triangle check their coordinates before they add anything.
 */
#include "game/components/render/debugrender_lua.h"

#include "game/components/render/debugrendercomponent.h"

#include <utility>
#include <vector>

namespace
{
// An argument read without a check: anything but a number reads 0.
float AnyFloat(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// Reads four consecutive slots from first. A missing one counts as 0, so a colour given as three
// numbers gets 0 for its fourth part.
PackedColour AnyColour(lua_State* L, int first)
{
    return PackedColour::FromFloats(AnyFloat(L, first), AnyFloat(L, first + 1), AnyFloat(L, first + 2),
                                    AnyFloat(L, first + 3));
}

PackedColour CheckColour(lua_State* L, int first)
{
    // Separate locals fix the order of the checks; C++ leaves the order of evaluation among call
    // arguments unspecified, so another bad value might be reported first.
    const float r = CheckFloat(L, first);
    const float g = CheckFloat(L, first + 1);
    const float b = CheckFloat(L, first + 2);
    const float a = CheckFloat(L, first + 3);
    return PackedColour::FromFloats(r, g, b, a);
}

// Checks every value of the point table at index: each a table whose
// elements 1 and 2 are numbers. Raises the script error on the first that
// is not; nothing of ours is alive while it may raise.
void CheckPoints(lua_State* L, int points)
{
    // The nil key starts the traversal. points must be an absolute index, because these pushes
    // would shift what a negative one refers to.
    lua_pushnil(L);
    while (lua_next(L, points) != 0)
    {
        if (!lua_istable(L, -1))
            luaL_error(L, "attempt to index a %s value", luaL_typename(L, -1));
        for (int element = 1; element <= 2; ++element)
        {
            // A raw read runs no metamethod, so Poly's second pass finds the same values that were
            // checked here.
            lua_rawgeti(L, -1, element);
            if (!lua_isnumber(L, -1))
                luaL_error(L, "number expected, got %s", luaL_typename(L, -1));
            // Brings the point table back to the top, where the next round expects it at -1.
            lua_pop(L, 1);
        }
        // Drops the value but keeps the key, which lua_next needs to go on.
        lua_pop(L, 1);
    }
}
} // namespace

const char* const DebugRenderLuaProxy::ClassName = "DebugRender";
// The null row ends the table, so new methods go above it.
const BindingRow<DebugRenderLuaProxy> DebugRenderLuaProxy::Methods[] = {
    {"Flush", &DebugRenderLuaProxy::Flush, nullptr},
    {"SetZ", &DebugRenderLuaProxy::SetZ, nullptr},
    {"SetRenderLoop", &DebugRenderLuaProxy::SetRenderLoop, nullptr},
    {"Line", &DebugRenderLuaProxy::Line, nullptr},
    {"String", &DebugRenderLuaProxy::String, nullptr},
    {"Circle", &DebugRenderLuaProxy::Circle, nullptr},
    {"Box", &DebugRenderLuaProxy::Box, nullptr},
    {"Poly", &DebugRenderLuaProxy::Poly, nullptr},
    {"Triangle", &DebugRenderLuaProxy::Triangle, nullptr},
    {nullptr, nullptr, nullptr},
};

int DebugRenderLuaProxy::Flush(lua_State* L)
{
    if (DebugRenderComponent* c = Resolve<DebugRenderComponent>(L))
        c->Flush();
    return 0;
}

int DebugRenderLuaProxy::SetZ(lua_State* L)
{
    if (DebugRenderComponent* c = Resolve<DebugRenderComponent>(L))
        c->SetZ(AnyFloat(L, 1));
    return 0;
}

int DebugRenderLuaProxy::SetRenderLoop(lua_State* L)
{
    // Lua truth applies: only nil, false or a missing argument turn the loop off, and the number 0
    // turns it on.
    if (DebugRenderComponent* c = Resolve<DebugRenderComponent>(L))
        c->SetRenderLoop(lua_toboolean(L, 1) != 0);
    return 0;
}

int DebugRenderLuaProxy::Line(lua_State* L)
{
    if (DebugRenderComponent* c = Resolve<DebugRenderComponent>(L))
        c->AddLine(AnyFloat(L, 1), AnyFloat(L, 2), AnyFloat(L, 3), AnyFloat(L, 4), AnyColour(L, 5));
    return 0;
}

int DebugRenderLuaProxy::String(lua_State* L)
{
    DebugRenderComponent* c = Resolve<DebugRenderComponent>(L);
    // Neither a string nor a number: there is no text to add.
    if (!c || !lua_isstring(L, 1))
        return 0;
    // Taking the length along keeps text with embedded zero bytes whole. A number argument is
    // converted to its text by lua_tolstring.
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    c->AddString(std::string(text, length), AnyFloat(L, 2), AnyFloat(L, 3), AnyFloat(L, 4));
    return 0;
}

int DebugRenderLuaProxy::Circle(lua_State* L)
{
    if (DebugRenderComponent* c = Resolve<DebugRenderComponent>(L))
        c->AddCircle(AnyFloat(L, 1), AnyFloat(L, 2), AnyFloat(L, 3), AnyColour(L, 4));
    return 0;
}

int DebugRenderLuaProxy::Box(lua_State* L)
{
    DebugRenderComponent* c = Resolve<DebugRenderComponent>(L);
    if (!c)
        return 0;
    // The four measurements must be numbers, but the colour after them is read leniently, so
    // leaving it out still adds the box.
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    const float width = CheckFloat(L, 3);
    const float depth = CheckFloat(L, 4);
    c->AddBox(x, y, width, depth, AnyColour(L, 5));
    return 0;
}

int DebugRenderLuaProxy::Poly(lua_State* L)
{
    DebugRenderComponent* c = Resolve<DebugRenderComponent>(L);
    if (!c)
        return 0;
    const float cx = CheckFloat(L, 1);
    const float cy = CheckFloat(L, 2);
    const PackedColour colour = CheckColour(L, 3);
    // The table is whatever comes last: the centre takes slots 1 and 2 and the colour 3 to 6, so
    // it normally sits in slot 7. With only six arguments, slot 6 is a number and the type check
    // refuses it.
    const int points = lua_gettop(L);
    luaL_checktype(L, points, LUA_TTABLE);
    // Must run before the vector exists: where Lua raises errors by longjmp, its destructor would
    // be skipped and its storage leaked.
    CheckPoints(L, points);
    // Nothing can raise from here on: the same traversal again, collecting.
    std::vector<std::pair<float, float>> fan;
    lua_pushnil(L);
    while (lua_next(L, points) != 0)
    {
        lua_rawgeti(L, -1, 1);
        // The point has moved from -1 to -2 because its first element now lies on top.
        lua_rawgeti(L, -2, 2);
        fan.emplace_back(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
        // Removes both elements and the point, leaving the key for lua_next.
        lua_pop(L, 3);
    }
    c->AddPoly(cx, cy, fan, colour);
    return 0;
}

int DebugRenderLuaProxy::Triangle(lua_State* L)
{
    DebugRenderComponent* c = Resolve<DebugRenderComponent>(L);
    if (!c)
        return 0;
    float v[6];
    // Slots 1 to 6 are three x, y pairs, so slots 3 and 4 land in v[2] and v[3] as the second
    // corner. The colour follows in slots 7 to 10.
    for (int i = 0; i < 6; ++i)
        v[i] = CheckFloat(L, i + 1);
    const PackedColour colour = CheckColour(L, 7);
    c->AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], colour);
    return 0;
}
