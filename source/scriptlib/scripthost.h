#pragma once

#include "scriptlib/scriptservices.h"

#include <cstddef>
#include <cstdint>
#include <string>

class LuaQueryCallbacks;
struct lua_State;

// Flags of the process and the game object that shape a new script state.
struct ScriptHostSettings
{
    bool alternateGc = false;      // "-alternate_gc": automatic steps while the scripts load
    bool runGlobalInit = true;     // the game object's run-global-init flag (RUN_GLOBAL_INIT)
    bool printTextureInfo = false; // "-printtextureinfo" (PRINT_TEXTURE_INFO)
};

// The main script state and everything native code needs to call into it.
// The simulation owns one host; each reset builds a fresh state with
// StartLua and then registers its script classes into GetState(). Main thread
// only.
class ScriptHost
{
public:
    ScriptHost();
    // Collects and closes the state, if any.
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Throws the previous state away (full collection, close) and builds a new
    // one: the engine's allocator and panic handler, the library set, the
    // collector mode, debug.getsize, _TRACEBACK and the globals RUN_GLOBAL_INIT
    // to CWD. The owner then registers its classes (WorldSim, Sim, Entity,
    // the product's classes). No script has run when it returns.
    void StartLua(const ScriptHostSettings& settings);
    // Full collection and close; the host holds no state afterwards.
    void Close();
    lua_State* GetState() const { return mL; }

    // The state's allocation function (lua_Alloc); the user data is the host.
    // Every reallocation moves the block.
    static void* LuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize);

    // A registry reference to the current value of a global (LUA_REFNIL for nil).
    int TakeGlobalRef(const char* name);
    // The registry reference of the error handler of every CallLua.
    void SetErrorHandlerRef(int ref) { mErrorHandlerRef = ref; }
    int GetErrorHandlerRef() const { return mErrorHandlerRef; }

    // Names the next call for the log; the text must outlive the call. Once
    // the call ends the name is that of the call it was made from ("None"
    // outside any).
    void SetLuaCallName(const char* name) { mCallName = name; }
    const char* GetLuaCallName() const { return mCallName; }
    // Calls the callee lying below nargs arguments under the error handler and
    // reports the first script error of the run. True on success, with the
    // results on the stack; on any failure the callee, its arguments and every
    // error text are gone, so the stack is as it was before the pushes.
    bool CallLua(int nargs, int nresults);

    // Protected script queries: the global AreAnyModsEnabled()'s truth, and
    // GetModVersion(name) as text; a missing global or an error answers false
    // or "". The stack is left as found.
    bool AreAnyModsEnabled();
    std::string GetModVersion(const std::string& modName);

    // The registry the script error reports go out through (not owned; may
    // stay unset, and then no report is sent).
    void SetQueryCallbacks(LuaQueryCallbacks* queries) { mQueries = queries; }
    // The browser, user id and crash-report address the natives and the
    // error reports use (not owned; null puts the defaults back, which open
    // nothing and report nowhere).
    void SetScriptServices(ScriptServices* services) { mScriptServices = services ? services : &mDefaultServices; }
    ScriptServices& GetScriptServices() const { return *mScriptServices; }
    // The host of a state the host made (through its allocator), else null.
    static ScriptHost* FromState(lua_State* L);
    // Builds the script error report and hands it to the query callbacks'
    // HTTP path; does nothing while data collection is off.
    void ReportLuaError(const std::string& callstack, const std::string& fullstack);

    // One budgeted collector step (errors are logged, never raised): 1 when a
    // cycle ended, 0 when it goes on, -1 on an error.
    int StepGarbageCollection(float budgetSeconds);
    // Full collection (errors logged): 0, or -1 on an error.
    int FullGarbageCollection();

    void SetMemoryTracking(bool on) { mMemoryTracking = on; }
    bool IsMemoryTracking() const { return mMemoryTracking; }
    // The state allocations are recorded against (null while none is usable).
    lua_State* GetTrackedState() const { return mTrackedL; }

private:
    static void OnCollectorError(void* ud, const char* message);
    void ReportCallError();

    lua_State* mL = nullptr;
    lua_State* mTrackedL = nullptr;
    int mErrorHandlerRef = -2; // LUA_NOREF
    const char* mCallName = "None";
    // The name of the CallLua in progress ("None" outside any).
    const char* mRunningCallName = "None";
    bool mMemoryTracking = false;
    LuaQueryCallbacks* mQueries = nullptr;
    ScriptServices mDefaultServices;
    ScriptServices* mScriptServices = &mDefaultServices;
};

// The panic handler of every script state: logs "LUA: RUN-TIME ERROR %s" and
// lets the interpreter end the process.
int LuaPanic(lua_State* L);

// Loads and runs one script file through the file layer under the error
// handler held in the registry at tracebackRef. True with the chunk's results
// on the stack; false with the message on the stack after a compile or run
// error, and with the stack untouched when the file is missing.
bool DoLuaFile(lua_State* L, const char* path, int tracebackRef);

// The process-wide flag that silences script errors after the first one.
bool IsLuaErrorShown();
void SetLuaErrorShown(bool shown);
// The process-wide data-collection flag that gates script error reports.
void SetUserDataCollection(bool enabled);
bool IsUserDataCollection();

// The plain (displayForm false) or display form of an error text whose first
// character is '#'; other texts come back unchanged.
std::string FormatLuaErrorText(const std::string& text, bool displayForm);
// Logs an error text and hands it to the web front end (which this platform
// does not have).
void ForwardLuaError(const char* text);
// Logs "%s:%d\n" for every active call level of a state.
void DumpLuaStack(lua_State* L);
