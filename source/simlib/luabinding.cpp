// The class-independent half of the binding runtime: registration, script
// objects, their text and collection, and the proxies' re-resolution. Uses
// only the interpreter's public interface.

#include "simlib/luabinding.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <cstdio>

#ifndef NDEBUG
LuaStackGuard::~LuaStackGuard()
{
    VASSERT(lua_gettop(mL) == mExpected);
}
#endif

namespace LuaBindingDetail
{

void BeginRegister(lua_State* L, const char* className, lua_CFunction toString, lua_CFunction gc)
{
    lua_newtable(L);
    int methods = lua_gettop(L);
    luaL_newmetatable(L, className);
    int metatable = lua_gettop(L);
    // lua_setglobal pops what it stores, so a copy goes in and the table keeps its slot for the
    // steps below.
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

// Leaves two values, the metatable and above it the new userdata; a caller that wants the object
// alone removes the one at -2.
void PushObject(lua_State* L, const char* className, void* object)
{
    luaL_getmetatable(L, className);
    if (lua_isnil(L, -1))
        luaL_error(L, "%s missing metatable", className);
    // One pointer, whatever its size on this machine.
    void** block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *block = object;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
}

void* CheckObject(lua_State* L, int index, const char* className)
{
    void** block = static_cast<void**>(luaL_checkudata(L, index, className));
    if (!block || !*block)
        luaL_error(L, "Bad argument supplied.");
    return *block;
}

// Compares metatables by identity instead of raising an error: a value that is not userdata, or
// has no metatable, gives null with nothing left on the stack.
void* TestObject(lua_State* L, int index, const char* className)
{
    void* block = lua_touserdata(L, index);
    if (!block || !lua_getmetatable(L, index))
        return nullptr;
    // The object's own metatable is on top here and the registered one goes above it; both are
    // popped whatever the outcome.
    lua_getfield(L, LUA_REGISTRYINDEX, className);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? *static_cast<void**>(block) : nullptr;
}

int ToString(lua_State* L, const char* className)
{
    void** block = static_cast<void**>(lua_touserdata(L, 1));
    char pointer[32];
    snprintf(pointer, sizeof(pointer), "%p", block ? *block : nullptr);
    lua_pushfstring(L, "%s (%s)", className, pointer);
    return 1;
}

// Answers true when there is nothing to delete: no userdata, an object the table keeps, or one
// already emptied. On false, held carries the pointer taken out of the object, which no longer
// refers to it.
bool TakeForCollection(lua_State* L, void** held)
{
    void** block = static_cast<void**>(lua_touserdata(L, 1));
    if (!block)
        return true;
    if (lua_getmetatable(L, 1))
    {
        // The table sits in the object's metatable and is keyed by the userdata itself; any value
        // but nil, even false, keeps the object.
        lua_getfield(L, -1, "do not trash");
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 1);
            lua_gettable(L, -2);
            bool keep = !lua_isnil(L, -1);
            // Entry, table and metatable; the other branch fetched no entry, so it pops two.
            lua_pop(L, 3);
            if (keep)
                return true;
        }
        else
        {
            lua_pop(L, 2);
        }
    }
    *held = *block;
    // An object seen again after its record went (a resurrected userdata)
    // then fails the "Bad argument supplied." check instead of using freed memory.
    *block = nullptr;
    return *held == nullptr;
}

} // namespace LuaBindingDetail

const char* const EntityLuaProxy::ClassName = "Entity";

EntityLuaProxy::EntityLuaProxy(Entity* entity)
{
    if (!entity)
        return;
    mEntity = entity;
    mSim = entity->GetSim();
    mGUID = entity->GetGUID();
    StepStamp = mSim ? mSim->GetStepNumber() : 0;
}

// Searches at most once per step: with a stamp of 10, calls during step 10 use the held pointer,
// and the first call in step 11 looks the GUID up and stamps 11. A failed search moves the stamp
// too, so it is not repeated within that step.
bool EntityLuaProxy::Resolve()
{
    if (mSim && mSim->GetStepNumber() > StepStamp)
    {
        mEntity = mSim->GetEntityManager()->GetEntityByGUID(mGUID);
        StepStamp = mSim->GetStepNumber();
    }
    return mEntity != nullptr;
}

// A component without an entity is treated like null: mSim stays null, and Resolve then fails at
// once without logging.
ComponentLuaProxy::ComponentLuaProxy(Component* component)
{
    Entity* entity = component ? component->GetEntity() : nullptr;
    if (!entity)
        return;
    mComponent = component;
    mSim = entity->GetSim();
    mGUID = entity->GetGUID();
    StepStamp = mSim ? mSim->GetStepNumber() : 0;
}

bool ComponentLuaProxy::Resolve(lua_State* L, ComponentID type)
{
    if (!mSim)
        return false;
    if (mSim->GetStepNumber() > StepStamp)
    {
        mComponent = nullptr;
        if (Entity* entity = mSim->GetEntityManager()->GetEntityByGUID(mGUID))
            mComponent = entity->GetComponent(type);
        StepStamp = mSim->GetStepNumber();
    }
    if (mComponent)
        return true;
    // The calling script line; a call from native code has none.
    lua_Debug ar;
    // Level 1 is the function that called the running one; when there is no such frame, these
    // defaults are logged.
    const char* source = "[native]";
    int line = 0;
    if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar))
    {
        source = ar.short_src;
        line = ar.currentline;
    }
    LogMessage(LOG_ERROR, LOG_SIM, "Stale Component Reference: GUID %d, %s:%d", static_cast<int>(mGUID), source, line);
    return false;
}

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
    lua_remove(L, -2);
}

void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key)
{
    lua_getglobal(L, "Ents");
    if (lua_istable(L, -1))
    {
        lua_pushnumber(L, static_cast<lua_Number>(guid));
        lua_gettable(L, -2);
        // Scripts own Ents: an entry that is not a table is left alone.
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, key);
            // Below the key lie the entry, Ents and the caller's value, which puts the value at
            // -4; once its copy is pushed, the entry is at -3 for the store.
            lua_pushvalue(L, -4);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void RegisterAddToEntity(lua_State* L, const char* className, lua_CFunction addToEntity)
{
    LuaStackGuard guard(L, 0);
    lua_getglobal(L, "Entity");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        LogMessage(LOG_ERROR, LOG_SIM, "Add%s: the Entity class is not registered", className);
        return;
    }
    // A class named Foo gets the key AddFoo; names of up to 124 characters fit, and snprintf cuts
    // longer ones.
    char key[128];
    snprintf(key, sizeof(key), "Add%s", className);
    lua_pushcfunction(L, addToEntity);
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}
