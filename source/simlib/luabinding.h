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
// and LuaBinding<T> supplies Register, Push, ToString, Thunk and Gc.

#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"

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
void BeginRegister(lua_State* L, const char* className, int rowCount, lua_CFunction toString,
                   lua_CFunction gc);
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
        LuaBindingDetail::PushObject(L, sClass, object);
        return object;
    }

    // The object at `index` after the class check (raises on a mismatch).
    static T* Check(lua_State* L, int index)
    {
        return static_cast<T*>(LuaBindingDetail::CheckObject(L, index, sClass));
    }
    // The object at `index` when it is of this class, else null.
    static T* Test(lua_State* L, int index)
    {
        return static_cast<T*>(LuaBindingDetail::TestObject(L, index, sClass));
    }

    // __tostring: "%s (%s)" of the class name and the held pointer.
    static int ToString(lua_State* L) { return LuaBindingDetail::ToString(L, sClass); }

    // The body of every member row: checks self, steps past it and calls the
    // handler, which sees the script's own arguments from index 1.
    static int Thunk(lua_State* L)
    {
        return lua_callbound(L, &sClass, sizeof(LuaBindingDetail::ObjectBlock), &Invoke);
    }

    // __gc: deletes the proxy record unless the "do not trash" table keeps it.
    static int Gc(lua_State* L) { return LuaBindingDetail::Collect(L); }

private:
    // The thunk's second half, given the found object (null: none of this class).
    static int Invoke(lua_State* L, void* found, const void* row)
    {
        auto* block = static_cast<LuaBindingDetail::ObjectBlock*>(found);
        if (!block)
            LuaBindingDetail::SelfError(L, sClass);
        return (static_cast<T*>(block->object)->*(static_cast<const BindingRow<T>*>(row)->member))(L);
    }

    static void Destroy(void* object) { delete static_cast<T*>(object); }
    static inline const LuaBindingDetail::BindingClass sClass{&T::ClassName, &Destroy};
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
    bool Resolve()
    {
        if (mSim && mSim->GetStepNumber() > StepStamp)
            FindAgain();
        return mEntity != nullptr;
    }
    void FindAgain();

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
