// The script class SystemService and its object TheSystemService: each
// method is called with the colon form on TheSystemService, and a first
// argument that is not that object raises "Bad argument supplied.". Below
// the class, the service's own calls into the scripts.

#include "game/wildlornsystemservice.h"
#include "networklib/bugreporter.h"
#include "scriptlib/luabinding.h"
#include "simlib/engineservices.h"
#include "simlib/sim.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

namespace
{
// The record a SystemService script object owns: the service it speaks for
// (which outlives every script state).
struct SystemServiceLuaProxy
{
    WildlornSystemService* mService;

    static const char* const ClassName;
    static const BindingRow<SystemServiceLuaProxy> Methods[];
};
const char* const SystemServiceLuaProxy::ClassName = "SystemService";

// Also used by handlers that need nothing from the service, just for the check of the first
// argument. luaL_error does not return, so the dereference is reached only with a service.
WildlornSystemService& CheckService(lua_State* L)
{
    SystemServiceLuaProxy* proxy = LuaBinding<SystemServiceLuaProxy>::Test(L, 1);
    if (!proxy || !proxy->mService)
        luaL_error(L, "Bad argument supplied.");
    return *proxy->mService;
}

// The bug reporter of the simulation the service is attached to.
BugReporter& Reporter(lua_State* L, WildlornSystemService& service)
{
    // The service has no simulation until SetSim is called, so a bug report call before that
    // raises the same error as a wrong object.
    if (!service.GetSim())
        luaL_error(L, "Bad argument supplied.");
    return *service.GetSim()->GetServices().bugReporter;
}

// Checks the object and does nothing else; a script may call it, but no state changes.
int AdjustDisplaySafeArea(lua_State* L)
{
    CheckService(L);
    return 0;
}
// The answer is a constant true, whether or not AdjustDisplaySafeArea was called.
int IsDisplaySafeAreaAdjusted(lua_State* L)
{
    CheckService(L);
    lua_pushboolean(L, 1);
    return 1;
}
int SetStalling(lua_State* L)
{
    CheckService(L);
    // The flag is set through a free function and not on the service object, which is used here
    // only for the argument check.
    SetSystemServiceStalling(CheckBoolean(L, 2));
    return 0;
}
int IsStorageAvailable(lua_State* L)
{
    lua_pushboolean(L, CheckService(L).IsStorageAvailable());
    return 1;
}
int PrepareStorage(lua_State* L)
{
    // The 2 is the stack position of the script's callback, just after the object; the service
    // reads it from there itself.
    CheckService(L).PrepareStorage(L, 2);
    return 0;
}
int OverwriteStorage(lua_State* L)
{
    CheckService(L).OverwriteStorage(L, 2);
    return 0;
}
int EnableStorage(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    // Sets the flag and nothing more: no storage request is submitted or withdrawn by it.
    service.mStorageEnabled = CheckBoolean(L, 2);
    return 0;
}
int IsStorageEnabled(lua_State* L)
{
    lua_pushboolean(L, CheckService(L).mStorageEnabled);
    return 1;
}
int EnableAutosave(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    service.mAutosaveEnabled = CheckBoolean(L, 2);
    return 0;
}
int IsAutosaveEnabled(lua_State* L)
{
    lua_pushboolean(L, CheckService(L).mAutosaveEnabled);
    return 1;
}
// Both arguments are read before the range test, so a missing name raises an error even when the
// number would be ignored.
int RetryOperation(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    const lua_Integer operation = luaL_checkinteger(L, 2);
    const char* name = luaL_checkstring(L, 3);
    // Numbers that do not fit 32 unsigned bits are dropped without an error. Without the test, -1
    // would be cast to 4294967295 and passed on as an operation.
    if (operation >= 0 && operation <= 0xFFFFFFFF)
        service.RetryOperation(static_cast<uint32_t>(operation), name);
    return 0;
}
int HasFocus(lua_State* L)
{
    lua_pushboolean(L, CheckService(L).HasFocus());
    return 1;
}
// Returns two numbers, the operation first and its result second.
int GetLastOperation(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    lua_pushnumber(L, service.GetLastOperation());
    lua_pushnumber(L, service.GetLastResult());
    return 2;
}
int ClearLastOperation(lua_State* L)
{
    CheckService(L).ClearLastOperation();
    return 0;
}
// Only hands the text over. Scripts follow the report's progress with IsBugReportRunning and then
// ask DidBugReportSucceed.
int FileBugReport(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    Reporter(L, service).FileBugReport(std::string(text, length));
    return 0;
}
int IsBugReportRunning(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    lua_pushboolean(L, Reporter(L, service).IsBugReportRunning());
    return 1;
}
int DidBugReportSucceed(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    lua_pushboolean(L, Reporter(L, service).DidBugReportSucceed());
    return 1;
}
int GetBugReportUserCode(lua_State* L)
{
    WildlornSystemService& service = CheckService(L);
    // Kept in a local so that the pointer and the size pushed below come from one string that is
    // still alive.
    const std::string code = Reporter(L, service).GetBugReportUserCode();
    lua_pushlstring(L, code.data(), code.size());
    return 1;
}
} // namespace

// The names in the first column are what scripts call, so they have to stay as they are even if a
// handler is renamed. The null row stays last.
const BindingRow<SystemServiceLuaProxy> SystemServiceLuaProxy::Methods[] = {
    {"AdjustDisplaySafeArea", nullptr, &AdjustDisplaySafeArea},
    {"IsDisplaySafeAreaAdjusted", nullptr, &IsDisplaySafeAreaAdjusted},
    {"SetStalling", nullptr, &SetStalling},
    {"IsStorageAvailable", nullptr, &IsStorageAvailable},
    {"PrepareStorage", nullptr, &PrepareStorage},
    {"OverwriteStorage", nullptr, &OverwriteStorage},
    {"EnableStorage", nullptr, &EnableStorage},
    {"IsStorageEnabled", nullptr, &IsStorageEnabled},
    {"EnableAutosave", nullptr, &EnableAutosave},
    {"IsAutosaveEnabled", nullptr, &IsAutosaveEnabled},
    {"RetryOperation", nullptr, &RetryOperation},
    {"HasFocus", nullptr, &HasFocus},
    {"GetLastOperation", nullptr, &GetLastOperation},
    {"ClearLastOperation", nullptr, &ClearLastOperation},
    {"FileBugReport", nullptr, &FileBugReport},
    {"IsBugReportRunning", nullptr, &IsBugReportRunning},
    {"DidBugReportSucceed", nullptr, &DidBugReportSucceed},
    {"GetBugReportUserCode", nullptr, &GetBugReportUserCode},
    {nullptr, nullptr, nullptr},
};

// The order matters for the stack: Register leaves the metatable, Push puts the object above it,
// lua_setglobal takes the object and the pop removes the metatable, which gives the net change of
// 0 the guard is told.
void WildlornSystemService::RegisterScriptClass(lua_State* L)
{
    LuaStackGuard guard(L, 0);
    LuaBinding<SystemServiceLuaProxy>::Register(L);
    LuaBinding<SystemServiceLuaProxy>::Push(L, new SystemServiceLuaProxy{this});
    lua_setglobal(L, "TheSystemService");
    lua_pop(L, 1); // the metatable
}

// Attaches the service to a simulation and takes hold of the two script functions it calls by
// itself. They are looked up here by name, so the scripts defining them have to be loaded first,
// and a later assignment to either global is not picked up.
void WildlornSystemService::SetSim(Sim* sim)
{
    VASSERT(NULL != sim);
    VASSERT(NULL != sim->GetLuaState());
    mSim = sim;
    mLuaState = sim->GetLuaState();
    // Whatever was held belongs to a state that is gone.
    mErrorCallback.Forget();
    mPauseCallback.Forget();
    lua_getglobal(mLuaState, "OnSaveLoadError");
    mErrorCallback.Hold(mLuaState, -1);
    lua_getglobal(mLuaState, "SetPauseFromCode");
    mPauseCallback.Hold(mLuaState, -1);
    // Hold leaves the value on the stack, so the two globals fetched above are removed together
    // here.
    lua_pop(mLuaState, 2);
}

void WildlornSystemService::PrepareStorage(lua_State* L, int callback)
{
    // Held before the request is submitted, so the callback is already in place however soon the
    // completion comes.
    mPrepareCallback.HoldFunction(L, callback);
    SubmitStorageRequest(
        StorageRequest(this, mCompletions[SYSTEM_STORAGE_PREPARED], 0, mPlayer, kStorageSize, true, false));
}

// Works as PrepareStorage does, but with its own callback and completion entry, so the two
// requests do not overwrite each other's callback. The request itself differs only in its last
// flag.
void WildlornSystemService::OverwriteStorage(lua_State* L, int callback)
{
    mSynchroniseCallback.HoldFunction(L, callback);
    SubmitStorageRequest(
        StorageRequest(this, mCompletions[SYSTEM_STORAGE_OVERWRITTEN], 0, mPlayer, kStorageSize, true, true));
}

// Does nothing when no simulation is attached or no callback is waiting, so a completion that no
// script asked about passes quietly.
void WildlornSystemService::CallOnce(PendingCallback& callback, bool value, const char* label)
{
    if (!mSim || !callback.IsPending())
        return;
    lua_pushboolean(mLuaState, value);
    // The argument is already on the stack, and the 1 tells Answer how many there are. The
    // function has to end up beneath it, since CallLua expects the function first and its
    // arguments above.
    callback.Answer(mLuaState, 1);
    mSim->SetLuaCallName(label);
    mSim->CallLua(1, 0);
}

// Passes a storage error to the script's OnSaveLoadError as operation, name and code, in that
// order.
void WildlornSystemService::ReportError(uint32_t operation, const char* name, uint32_t code, const char* label)
{
    // With no simulation or no script function the error goes to the log instead, so it is not
    // lost during start-up.
    if (!mSim || !mErrorCallback.IsPending())
    {
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "[SystemService] Storage error %u for '%s' (operation %u) with no script attached", code, name,
                   operation);
        return;
    }
    lua_pushnumber(mLuaState, operation);
    lua_pushstring(mLuaState, name);
    lua_pushnumber(mLuaState, code);
    // The 3 has to match the values pushed above and the count given to CallLua; an argument added
    // to the report changes all three places.
    mErrorCallback.Push(mLuaState, 3);
    mSim->SetLuaCallName(label);
    mSim->CallLua(3, 0);
}

void WildlornSystemService::CallPause()
{
    if (!mSim || !mPauseCallback.IsPending())
        return;
    // The script is told whether to pause, which is the opposite of having focus: losing focus
    // sends true, and getting it back sends false.
    lua_pushboolean(mLuaState, !mHasFocus);
    mPauseCallback.Push(mLuaState, 1);
    mSim->SetLuaCallName("luaSetPause");
    mSim->CallLua(1, 0);
}
