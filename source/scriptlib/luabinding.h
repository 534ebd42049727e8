#pragma once

// The binding runtime every script class is built on. A script class is a
// global table of methods named after the class plus a registry metatable of
// the same name; a script object is a full userdata holding one pointer to a
// native proxy record, which the userdata owns.
//
// A proxy class T provides
//     static const char* const ClassName;
//     static const BindingRow<T> Methods[]; // ends at a row whose name is null
// and LuaBinding<T> supplies Register, Push, ToString, Thunk and Gc.

#include "lua.hpp"

#include <cstdint>

class Entity;
class Component;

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
// Steps 1 to 5 of registration; leaves the methods table at -2 and the
// metatable at -1.
void BeginRegister(lua_State* L, const char* className, lua_CFunction toString, lua_CFunction gc);
// Pushes a userdata holding `object` with the class's metatable (which stays
// beneath it); raises "%s missing metatable" when the class is not registered.
void PushObject(lua_State* L, const char* className, void* object);
// The pointer held by the object at `index`, after the class check; raises the
// argument error naming the class, or "Bad argument supplied." for an empty object.
void* CheckObject(lua_State* L, int index, const char* className);
// The pointer held by the object at `index` when it is of the class, else null.
void* TestObject(lua_State* L, int index, const char* className);
int ToString(lua_State* L, const char* className);
// Gc's "do not trash" test; true when the record must stay alive. Otherwise
// answers the held pointer through `held` and empties the object.
bool TakeForCollection(lua_State* L, void** held);
} // namespace LuaBindingDetail

template <class T>
class LuaBinding
{
public:
    // Builds the class in the state; leaves the stack as it found it.
    static void Register(lua_State* L)
    {
        LuaStackGuard guard(L, 0);
        LuaBindingDetail::BeginRegister(L, T::ClassName, &ToString, &Gc);
        for (const BindingRow<T>* row = T::Methods; row->name; ++row)
        {
            if (row->member)
            {
                lua_pushlightuserdata(L, const_cast<BindingRow<T>*>(row));
                lua_pushcclosure(L, &Thunk, 1);
            }
            else
            {
                lua_pushcfunction(L, row->function);
            }
            lua_setfield(L, -3, row->name); // an ordinary store: the later row wins
        }
        lua_pop(L, 2);
    }

    // Pushes a new script object that owns `object`; the class metatable stays
    // beneath it (two values pushed). Returns the pointer.
    static T* Push(lua_State* L, T* object)
    {
        LuaBindingDetail::PushObject(L, T::ClassName, object);
        return object;
    }

    // The object at `index` after the class check (raises on a mismatch).
    static T* Check(lua_State* L, int index)
    {
        return static_cast<T*>(LuaBindingDetail::CheckObject(L, index, T::ClassName));
    }
    // The object at `index` when it is of this class, else null.
    static T* Test(lua_State* L, int index) { return static_cast<T*>(LuaBindingDetail::TestObject(L, index, T::ClassName)); }

    // __tostring: "%s (%s)" of the class name and the held pointer.
    static int ToString(lua_State* L) { return LuaBindingDetail::ToString(L, T::ClassName); }

    // The body of every member row: checks self, removes it and calls the handler.
    static int Thunk(lua_State* L)
    {
        T* self = Check(L, 1);
        lua_remove(L, 1);
        const BindingRow<T>* row = static_cast<const BindingRow<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
        return (self->*(row->member))(L);
    }

    // __gc: deletes the proxy record unless the "do not trash" table keeps it.
    static int Gc(lua_State* L)
    {
        void* held = nullptr;
        if (!LuaBindingDetail::TakeForCollection(L, &held))
            delete static_cast<T*>(held);
        return 0;
    }
};

// What proxies need of the simulation they point into; the Sim implements it.
class ScriptProxyWorld
{
public:
    virtual ~ScriptProxyWorld() = default;
    // Grows by one at every simulation step; 0 after a reset.
    virtual uint32_t GetStepNumber() const = 0;
    virtual Entity* GetEntityByGUID(uint32_t guid) = 0;
    // The entity's component of a type (by type-id hash), or null.
    virtual Component* GetEntityComponent(Entity* entity, uint32_t typeHash) = 0;
};

constexpr uint32_t kInvalidGUID = 0xFFFFFFFFu;

// The record behind an Entity script object.
struct EntityLuaProxy
{
    Entity* mEntity = nullptr;
    ScriptProxyWorld* mSim = nullptr;
    uint32_t mGUID = kInvalidGUID;
    uint32_t StepStamp = 0;

    EntityLuaProxy(Entity* entity, ScriptProxyWorld* sim, uint32_t guid);
    // Finds the entity again when the step number has moved; true while one is held.
    bool Resolve();

    static const char* const ClassName;
    static const BindingRow<EntityLuaProxy> Methods[]; // defined with the Entity script class
};

// The record behind a component script object; each component class derives
// its own <Class>LuaProxy from it.
struct ComponentLuaProxy
{
    Component* mComponent = nullptr;
    ScriptProxyWorld* mSim = nullptr;
    uint32_t mGUID = kInvalidGUID;
    uint32_t StepStamp = 0;

    ComponentLuaProxy() = default;
    ComponentLuaProxy(Component* component, ScriptProxyWorld* sim, uint32_t guid);
    // Finds the component of the type again when the step number has moved;
    // logs the stale-reference line (with the calling script line of L) and
    // answers false when it is gone.
    bool Resolve(lua_State* L, uint32_t typeHash);
};

// Stores the value on the stack top in Ents[guid][key] (a raw store) when that
// entry is a table; leaves the value where it is.
void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key);

// The common part of every <Class>LuaProxy::AddToEntity: checks the entity
// argument, gets (or makes) its component with `makeComponent(Entity*)`, pushes
// a new script object of TProxy and stores it in the entity's table in Ents
// under the class name. Answers 1 (the object, or nil for a gone entity).
template <class TProxy, class MakeComponent>
int AddComponentToEntity(lua_State* L, uint32_t typeHash, MakeComponent makeComponent)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (!entity->Resolve())
    {
        lua_pushnil(L);
        return 1;
    }
    Component* component = makeComponent(entity->mEntity);
    if (!component)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaBinding<TProxy>::Push(L, new TProxy(component, entity->mSim, entity->mGUID));
    lua_remove(L, -2); // the metatable
    StoreInEntityTable(L, entity->mGUID, TProxy::ClassName);
    return 1;
}

// Registers a component class and stores its Add<Class> function in the
// global Entity table.
void RegisterAddToEntity(lua_State* L, const char* className, lua_CFunction addToEntity);

template <class TProxy>
void RegisterComponentScriptClass(lua_State* L, lua_CFunction addToEntity)
{
    LuaBinding<TProxy>::Register(L);
    RegisterAddToEntity(L, TProxy::ClassName, addToEntity);
}
