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

#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"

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

// The record behind an Entity script object: the entity found at the step
// number StepStamp, and what finds it again.
struct EntityLuaProxy
{
    Entity* mEntity = nullptr;
    SimHost* mSim = nullptr;
    uint32_t mGUID = Entity::INVALID;
    uint32_t StepStamp = 0;

    // From an entity: its simulation, its GUID and the current step number.
    explicit EntityLuaProxy(Entity* entity);
    // Finds the entity again by GUID when the step number has moved past the
    // stamp; true while one is held. Logs nothing.
    bool Resolve();

    static const char* const ClassName; // "Entity"
    // The Entity script class's rows (defined with that class).
    static const BindingRow<EntityLuaProxy> Methods[];

    // Registers the Entity class (entityluaproxy.cpp).
    static void RegisterScriptClass(lua_State* L);

    // The handlers of the Entity script class, in the order of its rows
    // (entityluaproxy.cpp). Each answers nothing for a gone entity unless its
    // row says otherwise.
    int GetGUID(lua_State* L);
    int Retire(lua_State* L);
    int SetName(lua_State* L);
    int GetName(lua_State* L);
    int SetAABB(lua_State* L);
    int SetPrefabName(lua_State* L);
    int GetPrefabName(lua_State* L);
    int IsValid(lua_State* L);
    int AddTag(lua_State* L);
    int RemoveTag(lua_State* L);
    int IsAwake(lua_State* L);
    int HasTag(lua_State* L);
    int WorldToLocalSpace(lua_State* L);
    int LocalToWorldSpace(lua_State* L);
    int LocalToWorldSpaceIncParent(lua_State* L);
    int SetParent(lua_State* L);
    int GetParent(lua_State* L);
    int Show(lua_State* L);
    int Hide(lua_State* L);
    int IsVisible(lua_State* L);
    int SetCanSleep(lua_State* L);
    int GetCanSleep(lua_State* L);
    int CallPrefabConstructionComplete(lua_State* L);
    int SetClickable(lua_State* L);
    int SetSelected(lua_State* L);
    int GetDebugString(lua_State* L);
    int MoveToFront(lua_State* L);
    int MoveToBack(lua_State* L);
};

// The record behind a component script object; each component class derives
// its <Class>LuaProxy from it.
struct ComponentLuaProxy
{
    Component* mComponent = nullptr;
    SimHost* mSim = nullptr;
    uint32_t mGUID = Entity::INVALID;
    uint32_t StepStamp = 0;

    // From a component (null: an empty proxy that never resolves).
    explicit ComponentLuaProxy(Component* component);
    // Finds the entity's component of the type again when the step number has
    // moved; when none is held, logs "Stale Component Reference: GUID %d, %s:%d"
    // with the calling script line of L and answers false.
    bool Resolve(lua_State* L, ComponentID type);
    // The held component as its class after a successful Resolve, else null.
    template <class C> C* Resolve(lua_State* L) { return Resolve(L, C::ComponentID()) ? static_cast<C*>(mComponent) : nullptr; }
};

// Pushes the entity's entry in Ents (whatever the scripts keep there), or nil
// when Ents is not a table or has none.
void PushEntsEntry(lua_State* L, uint32_t guid);

// Stores the value on the stack top in Ents[guid][key] (a raw store) when that
// entry is a table; leaves the value where it is.
void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key);

// <Class>LuaProxy::AddToEntity for component type C, called as a method of an
// entity object: gets or makes the entity's C, pushes a new TProxy script
// object for it and stores it in the entity's table in Ents under the class
// name. Answers 1 (the object, or nil for a gone entity).
template <class TProxy, class C>
int AddComponentToEntity(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (!entity->Resolve())
    {
        lua_pushnil(L);
        return 1;
    }
    C* component = entity->mSim->GetEntityManager()->template AddComponent<C>(entity->mEntity);
    if (!component)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaBinding<TProxy>::Push(L, new TProxy(component));
    lua_remove(L, -2); // the metatable
    StoreInEntityTable(L, entity->mGUID, TProxy::ClassName);
    return 1;
}

// Registers a component class and stores its Add<Class> function in the
// global Entity table (which must exist).
void RegisterAddToEntity(lua_State* L, const char* className, lua_CFunction addToEntity);

template <class TProxy>
void RegisterComponentScriptClass(lua_State* L, lua_CFunction addToEntity)
{
    LuaBinding<TProxy>::Register(L);
    RegisterAddToEntity(L, TProxy::ClassName, addToEntity);
}
