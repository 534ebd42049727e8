// The class-independent half of the binding runtime: registration, script
// objects, their text and collection, and the helpers handlers share. Uses
// only the interpreter's public interface.

#include "scriptlib/luabinding.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifndef NDEBUG
LuaStackGuard::~LuaStackGuard()
{
    VASSERT(lua_gettop(mL) == mExpected);
}
#endif

namespace LuaBindingDetail
{

void CheckHandlerStack(lua_State* L, int arguments, int results, const char* className, const char* method)
{
    const int top = lua_gettop(L);
    if (results >= 0 && top == arguments + results)
        return;
    char report[256];
    snprintf(report, sizeof(report), "%s.%s: given %d arguments, answered %d results, left %d values", className,
             method, arguments, results, top);
    VBREAK_MSG(report);
}

#ifndef NDEBUG
namespace
{
// Upvalue 1: the function (its address as a light userdata); 2 and 3: the
// class and method names for the report.
int CheckedFunction(lua_State* L)
{
    const auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    const int arguments = lua_gettop(L);
    const int results = function(L);
    CheckHandlerStack(L, arguments, results, lua_tostring(L, lua_upvalueindex(2)),
                      lua_tostring(L, lua_upvalueindex(3)));
    return results;
}
} // namespace
#endif

void PushCheckedFunction(lua_State* L, lua_CFunction function, const char* className, const char* method)
{
#ifndef NDEBUG
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushstring(L, className);
    lua_pushstring(L, method);
    lua_pushcclosure(L, &CheckedFunction, 3);
#else
    (void)className;
    (void)method;
    lua_pushcfunction(L, function);
#endif
}

void BeginRegister(lua_State* L, const char* className, int rowCount, lua_CFunction toString, lua_CFunction gc)
{
    lua_createtable(L, 0, rowCount);
    int methods = lua_gettop(L);
    // The registry metatable as luaL_newmetatable makes it, but with room for
    // its fields from the start: __index, stored first into the empty table,
    // then keeps its main position, so every method call finds it in one
    // probe instead of walking a collision chain.
    luaL_getmetatable(L, className);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_createtable(L, 0, 8);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, className);
    }
    int metatable = lua_gettop(L);
    lua_pushvalue(L, methods);
    lua_setglobal(L, className);
    lua_pushvalue(L, methods);
    lua_setfield(L, metatable, "__index");
    lua_pushcfunction(L, toString);
    lua_setfield(L, metatable, "__tostring");
    lua_pushcfunction(L, gc);
    lua_setfield(L, metatable, "__gc");
    lua_newtable(L);
    lua_setmetatable(L, methods);
}

const char kGenuine = 0;

namespace
{
// The block of the value at `index` when it is a script object made by
// PushObject, else null. A userdata of another size (a forged one, a file
// handle, another library's object) is never read past its length.
ObjectBlock* GenuineBlock(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectBlock))
        return nullptr;
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
    return block->genuine == &kGenuine ? block : nullptr;
}

// The genuine block of the class at `index`, with the class's registry
// metatable, else null.
ObjectBlock* ClassBlock(lua_State* L, int index, const BindingClass& klass)
{
    ObjectBlock* block = GenuineBlock(L, index);
    // An emptied object has lost its class with its record.
    if (!block || (block->klass != &klass && block->klass) || !lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, *klass.name);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? block : nullptr;
}
} // namespace

void PushObject(lua_State* L, const BindingClass& klass, void* object)
{
    luaL_getmetatable(L, *klass.name);
    if (lua_isnil(L, -1))
        luaL_error(L, "%s missing metatable", *klass.name);
    auto* block = static_cast<ObjectBlock*>(lua_newuserdata(L, sizeof(ObjectBlock)));
    // An object holding no record is empty from the start, as a collected one.
    block->klass = object ? &klass : nullptr;
    block->genuine = &kGenuine;
    block->object = object;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
}

void* CheckObject(lua_State* L, int index, const BindingClass& klass)
{
    ObjectBlock* block = ClassBlock(L, index, klass);
    if (!block)
        luaL_typerror(L, index, *klass.name);
    if (!block->object)
        EmptySelfError(L);
    return block->object;
}

void* TestObject(lua_State* L, int index, const BindingClass& klass)
{
    ObjectBlock* block = ClassBlock(L, index, klass);
    return block ? block->object : nullptr;
}

void SelfError(lua_State* L, const BindingClass& klass)
{
    // The method's check fails for an emptied object too (it has no class
    // left); with the class's metatable that is the emptied object's error.
    ObjectBlock* block = GenuineBlock(L, 1);
    if (block && !block->klass && lua_getmetatable(L, 1))
    {
        const bool same = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
        lua_pop(L, 1);
        if (same)
            EmptySelfError(L);
    }
    luaL_typerror(L, 1, *klass.name);
    // luaL_typerror does not return; the interpreter's header does not say so.
    __builtin_unreachable();
}

void EmptySelfError(lua_State* L)
{
    luaL_error(L, "Bad argument supplied.");
    __builtin_unreachable();
}

int ToString(lua_State* L, const BindingClass& klass)
{
    // Any metatable will do: scripts reach __tostring functions directly.
    ObjectBlock* block = GenuineBlock(L, 1);
    if (!block || (block->klass != &klass && block->klass))
        luaL_typerror(L, 1, *klass.name);
    char pointer[32];
    snprintf(pointer, sizeof(pointer), "%p", block->object);
    lua_pushfstring(L, "%s (%s)", *klass.name, pointer);
    return 1;
}

int Collect(lua_State* L)
{
    ObjectBlock* block = GenuineBlock(L, 1);
    if (!block || !block->object)
        return 0;
    if (lua_getmetatable(L, 1))
    {
        // Raw access: a lookup that raised would leave the record behind.
        lua_pushstring(L, "do not trash");
        lua_rawget(L, -2);
        bool keep = false;
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 1);
            lua_rawget(L, -2);
            keep = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        if (keep)
            return 0;
    }
    // An object seen again after its record went (a resurrected userdata)
    // then fails the "Bad argument supplied." check instead of using freed
    // memory: it keeps neither record nor class, so no method check passes.
    // The record goes through its own class: through the debug library an
    // object can carry another class's metatable.
    void* object = block->object;
    const BindingClass* klass = block->klass;
    block->object = nullptr;
    block->klass = nullptr;
    klass->destroy(object);
    return 0;
}

} // namespace LuaBindingDetail

uint8_t CheckColourByte(lua_State* L, int index)
{
    const lua_Number value = luaL_checknumber(L, index);
    // Out-of-range values are clamped first: the plain byte cut would turn
    // 1.2 into 50 and -0.1 into 231.
    const double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    return static_cast<uint8_t>(static_cast<int>(v * 255.0 + 0.5) & 0xFF);
}

uint8_t CheckTruncatedColourByte(lua_State* L, int index)
{
    return ScriptNumberLowByte(static_cast<double>(CheckFloat(L, index) * 255.0f));
}

int32_t CheckInt32(lua_State* L, int index, int32_t outside)
{
    const double value = luaL_checknumber(L, index);
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return outside;
    return static_cast<int32_t>(value);
}

bool CheckIndexBelow(lua_State* L, int index, uint32_t count, uint32_t& out)
{
    const lua_Integer value = luaL_checkinteger(L, index);
    if (value < 0 || value >= static_cast<lua_Integer>(count))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

uint8_t ScriptNumberLowByte(double value)
{
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

int32_t ScriptNumberLow32(lua_Number value)
{
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<int32_t>(static_cast<int64_t>(value));
}

void LogStaleReference(lua_State* L, uint32_t guid)
{
    lua_Debug ar;
    const char* source = "[native]";
    int line = 0;
    if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar))
    {
        source = ar.short_src;
        line = ar.currentline;
    }
    LogMessage(LOG_ERROR, LOG_SIM, "Stale Component Reference: GUID %d, %s:%d", static_cast<int>(guid), source, line);
}
