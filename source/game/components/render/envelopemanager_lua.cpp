/*
 * Turns Lua tables of points into colour, float and two-component vector envelopes and hands them
 * to the entity's EnvelopeComponent under a name. The three script methods share the AddEnvelope
 * template and differ in the envelope type, the kind of value they check and the lambda that reads
 * it. The point table is walked twice: CheckPoints validates and counts, then a second walk fills
 * an envelope made for that count. Lua errors do not return, so the checks that raise them come
 * before the envelope is allocated.
 */
#include "game/components/render/envelopemanager_lua.h"

#include "game/components/render/envelopecomponent.h"
#include "gamelib/curveenvelope.h"
#include "systemlib/logger.h"

#include <cstdlib>

namespace
{
// Selects the shape of a point's second element: four numbers in a table for a colour, two for a
// vector, a plain number for a float.
enum PointKind
{
    POINT_COLOUR,
    POINT_FLOAT,
    POINT_VECTOR2,
};

// The point number is its place in the traversal, counted from 1, which need not be its key in the
// script's table.
[[noreturn]] void PointError(lua_State* L, uint32_t point, const char* what, const char* expected, int index)
{
    luaL_error(L, "envelope point %d, %s: %s expected, got %s", static_cast<int>(point), what, expected,
               luaL_typename(L, index));
    abort(); // luaL_error does not return
}

// The numbered elements 1 to count of the table on top are numbers.
void CheckNumbers(lua_State* L, uint32_t point, int count)
{
    if (!lua_istable(L, -1))
        PointError(L, point, "value", "table", -1);
    for (int i = 1; i <= count; ++i)
    {
        // The pushed element becomes the new top, so the table is at -1 again only after the pop
        // below.
        lua_rawgeti(L, -1, i);
        if (!lua_isnumber(L, -1))
            PointError(L, point, "value component", "number", -1);
        lua_pop(L, 1);
    }
}

// Checks every point of the table at index (in traversal order) before
// anything is made, so a refused table leaves nothing behind; answers how
// many points it holds. Any key is accepted: holes and extra keys only
// count as points.
uint32_t CheckPoints(lua_State* L, int index, PointKind kind)
{
    uint32_t count = 0;
    lua_pushnil(L);
    // lua_next consumes the key on top and pushes the next key and value, so index has to be
    // absolute: a negative one would shift with the stack.
    while (lua_next(L, index))
    {
        ++count;
        if (!lua_istable(L, -1))
            PointError(L, count, "point", "table", -1);
        lua_rawgeti(L, -1, 1);
        // lua_isnumber also accepts strings that convert, so "0.5" passes here and lua_tonumber
        // reads it later.
        if (!lua_isnumber(L, -1))
            PointError(L, count, "key", "number", -1);
        lua_pop(L, 1);
        lua_rawgeti(L, -1, 2);
        if (kind == POINT_FLOAT)
        {
            if (!lua_isnumber(L, -1))
                PointError(L, count, "value", "number", -1);
        }
        else
            CheckNumbers(L, count, kind == POINT_COLOUR ? 4 : 2);
        // Drops the value and the point but leaves the key, which lua_next needs to continue.
        lua_pop(L, 2);
    }
    return count;
}

// Leaves the stack as it found it, so calls can be nested in one argument list whatever order they
// are evaluated in.
float Element(lua_State* L, int i)
{
    lua_rawgeti(L, -1, i);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

// A colour component 0..1 as a byte, rounded; outside values are clamped
// (NaN reads as 0).
uint8_t ColourByte(float c)
{
    // The negated test also catches NaN, for which each comparison is false.
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    // Adding a half before truncating rounds: 0.5 gives 127.5 + 0.5, so 128.
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// The read callback finds the point's value on top of the stack and must leave it there, since the
// pops after it count on that depth.
template <typename T, typename Read>
int AddEnvelope(lua_State* L, EnvelopeManagerLuaProxy& proxy, PointKind kind, const char* method, Read read)
{
    EnvelopeComponent* component = proxy.Resolve<EnvelopeComponent>(L);
    if (!component)
        return 0;
    const char* name = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    const uint32_t count = CheckPoints(L, 2, kind);
    if (count == 0)
    {
        // An envelope without points has nothing to sample.
        LogMessage(LOG_ERROR, LOG_SIM, "EnvelopeManager.%s: envelope '%s' has no points; not added", method, name);
        return 0;
    }
    auto* envelope = new T(count);
    lua_pushnil(L);
    while (lua_next(L, 2))
    {
        lua_rawgeti(L, -1, 1);
        const float key = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_rawgeti(L, -1, 2);
        envelope->AddDataPoint(key, read(L));
        lua_pop(L, 2);
    }
    // Ownership passes on here, even when the component refuses the envelope, so it must not be
    // used or deleted afterwards.
    component->AddEnvelope(HashedString(name), envelope);
    return 0;
}
} // namespace

const char* const EnvelopeManagerLuaProxy::ClassName = "EnvelopeManager";
const BindingRow<EnvelopeManagerLuaProxy> EnvelopeManagerLuaProxy::Methods[] = {
    {"AddColourEnvelope", &EnvelopeManagerLuaProxy::AddColourEnvelope, nullptr},
    {"AddFloatEnvelope", &EnvelopeManagerLuaProxy::AddFloatEnvelope, nullptr},
    {"AddVector2Envelope", &EnvelopeManagerLuaProxy::AddVector2Envelope, nullptr},
    {nullptr, nullptr, nullptr},
};

int EnvelopeManagerLuaProxy::AddColourEnvelope(lua_State* L)
{
    return AddEnvelope<ColourEnvelope>(L, *this, POINT_COLOUR, "AddColourEnvelope", [](lua_State* S) {
        return PackedColour(ColourByte(Element(S, 1)), ColourByte(Element(S, 2)), ColourByte(Element(S, 3)),
                            ColourByte(Element(S, 4)));
    });
}

int EnvelopeManagerLuaProxy::AddFloatEnvelope(lua_State* L)
{
    return AddEnvelope<FloatEnvelope>(L, *this, POINT_FLOAT, "AddFloatEnvelope",
                                      [](lua_State* S) { return static_cast<float>(lua_tonumber(S, -1)); });
}

int EnvelopeManagerLuaProxy::AddVector2Envelope(lua_State* L)
{
    return AddEnvelope<Vector2Envelope>(L, *this, POINT_VECTOR2, "AddVector2Envelope",
                                        [](lua_State* S) { return Vector2(Element(S, 1), Element(S, 2)); });
}
