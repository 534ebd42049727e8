#pragma once

// A script callback waiting for the answer to a request, held in the
// registry by reference: taken when the request is made, released when the
// answer calls it, when the request turns out not to start, or when a newer
// request replaces it. Mods and world generation, the message of the day and
// the system service's storage hold one each (PendingCallback); the save
// storage carries the reference with each request instead (TakeFunctionRef
// and PushHeldCallback).

struct lua_State;

class PendingCallback
{
public:
    // True from Hold until the answer, Drop or Forget.
    bool IsPending() const { return mRef != kNone; }

    // Starts a request: keeps the value at `index`, whatever it is (nil too:
    // the answer then calls nil, which the script host reports). A callback
    // held before is released.
    void Hold(lua_State* L, int index);
    // As Hold when the value at `index` is a function; otherwise nothing is
    // pending afterwards (a callback held before is released all the same).
    void HoldFunction(lua_State* L, int index);
    // The request will not be answered (it did not start, or was answered
    // without a call): releases the callback.
    void Drop(lua_State* L);
    // The state holding the callback is going away: forgets it unreleased.
    void Forget() { mRef = kNone; }

    // The answer: pushes the callback beneath the `nargs` values on the stack
    // top and releases it, so nothing is pending when it runs and it may make
    // a new request. False, with nothing pushed, when none is pending.
    bool Answer(lua_State* L, int nargs);
    // One answer of several: pushes the callback beneath the `nargs` values
    // and keeps holding it. False, with nothing pushed, when none is pending.
    bool Push(lua_State* L, int nargs) const;

private:
    static constexpr int kNone = -2; // LUA_NOREF
    int mRef = kNone;
};

// A registry reference of the argument when it is a function, else
// LUA_REFNIL: the callback a request carries with it.
int TakeFunctionRef(lua_State* L, int index);
// Pushes the callback of a reference taken by TakeFunctionRef (nil for
// LUA_REFNIL) beneath the `nargs` values on the stack top and releases the
// reference.
void PushHeldCallback(lua_State* L, int ref, int nargs);
