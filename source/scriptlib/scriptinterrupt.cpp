#include "scriptlib/scriptinterrupt.h"

#include "systemlib/messages.h"

#include "lua.hpp"
#include "lengine.h"

#include <atomic>

namespace
{
// The state of the outermost open scope, read by signal handlers.
std::atomic<lua_State*> sRunning{nullptr};
// Handlers between reading sRunning and finishing with the state. A handler
// may run on any thread, so closing a scope waits for those in flight.
std::atomic<int> sHandlersInFlight{0};
static_assert(std::atomic<lua_State*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

int sDepth = 0;
} // namespace

ScriptInterruptScope::ScriptInterruptScope(lua_State* L) : mL(L), mOutermost(sDepth++ == 0)
{
    if (!mOutermost)
        return;
    // Cleared before the state is published, checked after: a signal in
    // between is seen by the handler or by the check, or by both.
    lua_clearinterrupt(L);
    sRunning.store(L);
    if (IsQuitSignalPending())
        lua_interrupt(L);
}

ScriptInterruptScope::~ScriptInterruptScope()
{
    --sDepth;
    if (!mOutermost)
        return;
    sRunning.store(nullptr);
    while (sHandlersInFlight.load() != 0)
    {
    }
    lua_clearinterrupt(mL);
}

void InterruptRunningScript()
{
    sHandlersInFlight.fetch_add(1);
    if (lua_State* L = sRunning.load())
        lua_interrupt(L);
    sHandlersInFlight.fetch_sub(1);
}
