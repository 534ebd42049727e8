#pragma once

// The binding runtime every script class is built on. A script class is a
// global table of methods named after the class plus a registry metatable of
// the same name; a script object is a full userdata holding a pointer to a
// native proxy record, which the userdata owns, beside the class tag and mark
// that tell the binding's own objects from forged ones (ObjectBlock).
//
// A proxy class T provides
//     static const char* const ClassName;
//     static const BindingRow<T> Methods[]; // ends at a row whose name is null
// and LuaBinding<T> supplies Register, Push, ToString, Thunk and Gc. A class
// whose methods answer any first argument that is not its object with
// "Bad argument supplied." (rather than the class's argument error) also
// declares
//     static constexpr bool kBadArgumentSelf = true;

#include "lbind.h"
#include "lua.hpp"

#include <cstdint>

// One method of a script class: a member handler of T (bound through the
// thunk) or a plain C function. The handler returns the number of results it
// pushed.
template <class T>
struct BindingRow
{
    const char* name;
    int (T::*member)(lua_State* L);
    lua_CFunction function;
};

// Checks in debug builds that a scope leaves the stack `delta` values higher.
// Every handler runs under the same check through the thunk (see
// LuaBindingDetail::CheckHandlerStack); this guard is for registration and
// other native code that works on a state.
class LuaStackGuard
{
public:
#ifndef NDEBUG
    LuaStackGuard(lua_State* L, int delta) : mL(L), mExpected(lua_gettop(L) + delta) {}
    ~LuaStackGuard();
#else
    LuaStackGuard(lua_State*, int) {}
#endif
private:
#ifndef NDEBUG
    lua_State* mL;
    int mExpected;
#endif
};

// The class-independent half of the runtime (luabinding.cpp).
namespace LuaBindingDetail
{
// What every script object of one class shares: its name and how its proxy
// record is deleted.
struct BindingClass
{
    const char* const* name; // the class's ClassName
    void (*destroy)(void* object);
};

// Debug builds: a handler must leave exactly its results above the arguments
// it was given (its own temporaries popped); anything else is logged with the
// class and method and stops the program. An error raised by the handler
// never comes back here, so it is not checked.
void CheckHandlerStack(lua_State* L, int arguments, int results, const char* className, const char* method);
// Debug builds: pushes `function` wrapped in a closure that runs it under
// CheckHandlerStack; release builds push the function itself.
void PushCheckedFunction(lua_State* L, lua_CFunction function, const char* className, const char* method);

// The block of a script object. Scripts cannot write into a userdata, so a
// block of this size whose second word is &kGenuine was made by PushObject,
// and its first word names its class for certain, whatever metatable the
// object has since been given through the debug library.
struct ObjectBlock
{
    const BindingClass* klass; // first: the tag the method check compares; null once collected
    const void* genuine;       // &kGenuine
    void* object;              // the proxy record; null once collected
};
extern const char kGenuine;

// Steps 1 to 5 of registration; leaves the methods table at -2 and the
// metatable at -1.
void BeginRegister(lua_State* L, const char* className, int rowCount, lua_CFunction toString, lua_CFunction gc);
// Pushes a script object holding `object` with the class's metatable (which
// stays beneath it); raises "%s missing metatable" when the class is not
// registered.
void PushObject(lua_State* L, const BindingClass& klass, void* object);
// The record held by the object at `index`, after the class check; raises the
// class's argument error for anything but a genuine object of the class with
// the class's metatable, and "Bad argument supplied." for an emptied one.
void* CheckObject(lua_State* L, int index, const BindingClass& klass);
// The record held by the object at `index` when it is a genuine object of
// the class with its metatable, else null.
void* TestObject(lua_State* L, int index, const BindingClass& klass);
// A method's self check found no object of the class at index 1: raises the
// class's argument error ("Bad argument supplied." for an emptied object).
[[noreturn]] void SelfError(lua_State* L, const BindingClass& klass);
// An object whose record is gone: raises "Bad argument supplied.".
[[noreturn]] void EmptySelfError(lua_State* L);
// __tostring of a genuine object of the class; anything else raises the
// class's argument error.
int ToString(lua_State* L, const BindingClass& klass);
// __gc: unless the "do not trash" table keeps it, deletes the record of a
// genuine object (through its own class) and empties the object; a forged
// object is left alone.
int Collect(lua_State* L);
} // namespace LuaBindingDetail

template <class T>
class LuaBinding
{
public:
    // Builds the class in the state; leaves the stack as it found it.
    static void Register(lua_State* L)
    {
        LuaStackGuard guard(L, 0);
        const BindingRow<T>* end = T::Methods;
        while (end->name)
            ++end;
        LuaBindingDetail::BeginRegister(L, T::ClassName, static_cast<int>(end - T::Methods), &ToString, &Gc);
        for (const BindingRow<T>* row = T::Methods; row != end; ++row)
        {
            if (row->member)
            {
                // The thunk's self check compares against this metatable,
                // held by the method itself.
                lua_pushlightuserdata(L, const_cast<BindingRow<T>*>(row));
                lua_pushvalue(L, -2);
                lua_pushcclosure(L, &Thunk, 2);
            }
            else
            {
                LuaBindingDetail::PushCheckedFunction(L, row->function, T::ClassName, row->name);
            }
            lua_setfield(L, -3, row->name); // an ordinary store: the later row wins
        }
        lua_pop(L, 2);
    }

    // Pushes a new script object that owns `object`; the class metatable stays
    // beneath it (two values pushed). Returns the pointer.
    static T* Push(lua_State* L, T* object)
    {
        LuaBindingDetail::PushObject(L, sClass, object);
        return object;
    }

    // The object at `index` after the class check (raises on a mismatch).
    static T* Check(lua_State* L, int index)
    {
        return static_cast<T*>(LuaBindingDetail::CheckObject(L, index, sClass));
    }
    // The object at `index` when it is of this class, else null.
    static T* Test(lua_State* L, int index) { return static_cast<T*>(LuaBindingDetail::TestObject(L, index, sClass)); }

    // __tostring: "%s (%s)" of the class name and the held pointer.
    static int ToString(lua_State* L) { return LuaBindingDetail::ToString(L, sClass); }

    // The body of every member row: checks self, steps past it and calls the
    // handler, which sees the script's own arguments from index 1.
    static int Thunk(lua_State* L) { return lua_callbound(L, &sClass, sizeof(LuaBindingDetail::ObjectBlock), &Invoke); }

    // __gc: deletes the proxy record unless the "do not trash" table keeps it.
    static int Gc(lua_State* L) { return LuaBindingDetail::Collect(L); }

private:
    // The thunk's second half, given the found object (null: none of this class).
    static int Invoke(lua_State* L, void* found, const void* row)
    {
        auto* block = static_cast<LuaBindingDetail::ObjectBlock*>(found);
        if (!block)
        {
            if constexpr (requires { T::kBadArgumentSelf; })
                if (T::kBadArgumentSelf)
                    LuaBindingDetail::EmptySelfError(L);
            LuaBindingDetail::SelfError(L, sClass);
        }
        const auto* bound = static_cast<const BindingRow<T>*>(row);
#ifndef NDEBUG
        const int arguments = lua_gettop(L);
        const int results = (static_cast<T*>(block->object)->*(bound->member))(L);
        LuaBindingDetail::CheckHandlerStack(L, arguments, results, T::ClassName, bound->name);
        return results;
#else
        return (static_cast<T*>(block->object)->*(bound->member))(L);
#endif
    }

    static void Destroy(void* object)
    {
        delete static_cast<T*>(object);
    }
    static inline const LuaBindingDetail::BindingClass sClass{&T::ClassName, &Destroy};
};

// Helpers every handler may use: one reader per kind of argument, so every
// class reads a number, a flag or a vector the same way.

// A number argument as a float (the auxiliary library's argument error
// otherwise).
inline float CheckFloat(lua_State* L, int index)
{
    // One call reads a number (or a string that converts to one); anything
    // else goes on to the check, which raises its error.
    lua_Number n;
    if (index >= 1 && lua_tonumbers(L, index, 1, &n) == 0)
        return static_cast<float>(n);
    return static_cast<float>(luaL_checknumber(L, index));
}

// A boolean argument; anything else raises "boolean expected".
inline bool CheckBoolean(lua_State* L, int index)
{
    return luaL_checkboolean(L, index) != 0;
}

// A number argument truncated towards zero to a 32-bit integer. Converting a
// number beyond the range is undefined, so NaN and anything outside it give
// `outside`, which the caller picks to name nothing (0, -1, a fallback).
int32_t CheckInt32(lua_State* L, int index, int32_t outside);

// An integer argument (as luaL_checkinteger reads it) taken into `out` only
// when it lies in [0, count); answers whether it was.
bool CheckIndexBelow(lua_State* L, int index, uint32_t count, uint32_t& out);

// A script number truncated to an integer with its low byte kept; a number
// that is not finite or lies beyond the 32-bit range gives 0.
uint8_t ScriptNumberLowByte(double value);
// A script number truncated and cut to its low 32 bits. Converting a NaN or a
// value beyond 64 bits is undefined, so those read as 0 (what the
// processor's own conversion leaves in the low bits).
int32_t ScriptNumberLow32(lua_Number value);

// Three numbers from arguments first to first + 2 (argument errors as the
// auxiliary library raises them), as any vector type with an (x, y, z)
// constructor; and a vector's x, y and z pushed as three numbers (answers 3,
// the count pushed).
template <class V>
V CheckVector3(lua_State* L, int first)
{
    // All three in one call; when one is not a number the arguments are
    // read one by one again, so the error is the one each check raises.
    lua_Number n[3];
    if (first >= 1 && lua_tonumbers(L, first, 3, n) == 0)
        return V(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
    const float x = CheckFloat(L, first);
    const float y = CheckFloat(L, first + 1);
    const float z = CheckFloat(L, first + 2);
    return V(x, y, z);
}
template <class V>
int PushVector3(lua_State* L, const V& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

// A colour channel from a number argument of 0 to 1: the low 8 bits of the
// integer part of value x 255 + 0.5, the value clamped to [0, 1] first.
uint8_t CheckColourByte(lua_State* L, int index);

// A colour channel from a number argument of 0 to 1 as the widgets' tints
// read it: value x 255 truncated, with the low byte kept for values outside
// 0..1 (and 0 for numbers beyond any integer).
uint8_t CheckTruncatedColourByte(lua_State* L, int index);

// Logs "Stale Component Reference: GUID %d, %s:%d" with the calling script
// line of L ("[native]" and 0 when no script is calling).
void LogStaleReference(lua_State* L, uint32_t guid);
