#pragma once

struct lua_State;

// A quit signal must be able to stop a script that never returns (a loop in
// Update would otherwise keep the frame, and so the quit message, from ever
// ending). While a scope is open on the main thread its state is the one a
// quit signal interrupts: the running script, and every script started while
// the quit is pending, raises "interrupted" until the main loop has taken the
// quit message. Outside scopes nothing is interrupted, so a signal never
// reaches a state that is being built or torn down.
//
// Scopes nest (a script calls native code that calls a script again); the
// outermost one owns the state. Main thread only.
class ScriptInterruptScope
{
public:
    explicit ScriptInterruptScope(lua_State* L);
    ~ScriptInterruptScope();
    ScriptInterruptScope(const ScriptInterruptScope&) = delete;
    ScriptInterruptScope& operator=(const ScriptInterruptScope&) = delete;

private:
    lua_State* mL;
    bool mOutermost;
};

// Interrupts the state of the open scope, if any. Async-signal-safe: the quit
// signal handlers call it (SetQuitSignalListener).
void InterruptRunningScript();
