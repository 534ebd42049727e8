// Calls from native code into scripts, and the reporting of script errors.

#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scriptinterrupt.h"
#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"

#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"

#include "lua.hpp"

#include <atomic>
#include <jansson.h>
#include <vector>

namespace
{

std::atomic<bool> sErrorShown{false};
std::atomic<bool> sUserDataCollection{false};

const char* ErrorText(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}

// Pushes the error handler for a call whose callee lies at `calleeIndex`
// and moves it below; answers its index, or 0 when there is none to use.
int InsertHandler(lua_State* L, int handlerRef, int calleeIndex)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    lua_insert(L, calleeIndex);
    return calleeIndex;
}

} // namespace

bool IsLuaErrorShown()
{
    return sErrorShown.load();
}

void SetLuaErrorShown(bool shown)
{
    sErrorShown.store(shown);
}

void SetUserDataCollection(bool enabled)
{
    sUserDataCollection.store(enabled);
}

bool IsUserDataCollection()
{
    return sUserDataCollection.load();
}

bool ScriptHost::CallLua(int nargs, int nresults)
{
    lua_State* L = mL;
    ScriptInterruptScope interruptible(L);
    // A script may call native code that calls into the scripts again: the
    // name goes back to the enclosing call when this one ends, so an error
    // after a nested call still names the call it happened in.
    const char* const name = mCallName;
    const char* const outer = mRunningCallName;
    mRunningCallName = name;
    // Everything below the callee belongs to the caller; every failure path
    // returns the stack to exactly this height.
    const int base = lua_gettop(L) - nargs - 1;
    const int callee = base + 1;
    int type = lua_type(L, callee);
    if (type == LUA_TNIL || type == LUA_TNUMBER)
    {
        LogMessage(LOG_INFO, LOG_GENERAL,
                   type == LUA_TNIL ? "Trying to call a nil value from %s" : "Trying to call a number value from %s",
                   name);
        if (nresults == 0)
        {
            LogMessage(LOG_INFO, LOG_GENERAL, "....Risky, but bailing");
            lua_settop(L, base);
            mCallName = mRunningCallName = outer;
            return false;
        }
    }
    int handler = InsertHandler(L, mErrorHandlerRef, callee);
    int status = lua_pcall(L, nargs, nresults, handler);
    if (handler)
        lua_remove(L, handler);
    if (status != 0)
    {
        if (!sErrorShown.load())
        {
            mCallName = name;
            ReportCallError();
        }
        lua_settop(L, base);
    }
    mCallName = mRunningCallName = outer;
    return status == 0;
}

// The first failing call of the run: log, report and display its error. The
// error text lies on the stack top.
void ScriptHost::ReportCallError()
{
    lua_State* L = mL;
    sErrorShown.store(true);
    std::string text = ErrorText(L, -1);
    bool marked = !text.empty() && text[0] == '#';
    std::string plain = FormatLuaErrorText(text, false);
    std::string display = FormatLuaErrorText(text, true);
    LogMessage(LOG_ERROR, LOG_GENERAL, "%s", marked ? plain.c_str() : text.c_str());
    LogMessage(LOG_INFO, LOG_GENERAL, "Last called Lua: %s", mCallName);
    lua_pop(L, 1);
    if (GetAppVersionNumber() != -1 && CompareNoCase(GetBuildConfiguration(), "PRODUCTION") == 0)
        ReportLuaError(marked ? display : text, marked ? plain : text);

    int base = lua_gettop(L);
    lua_getglobal(L, "DisplayError");
    lua_pushstring(L, marked ? display.c_str() : text.c_str());
    int handler = InsertHandler(L, mErrorHandlerRef, base + 1);
    if (lua_pcall(L, 1, 0, handler) != 0)
        ForwardLuaError(ErrorText(L, -1));
    lua_settop(L, base);
}

bool ScriptHost::AreAnyModsEnabled()
{
    lua_State* L = mL;
    if (!L)
        return false;
    ScriptInterruptScope interruptible(L);
    int base = lua_gettop(L);
    lua_getglobal(L, "AreAnyModsEnabled");
    bool answer = false;
    if (!lua_isnil(L, -1))
    {
        int handler = InsertHandler(L, mErrorHandlerRef, base + 1);
        if (lua_pcall(L, 0, 1, handler) == 0)
            answer = lua_toboolean(L, -1) != 0;
        else
            LogMessage(LOG_ERROR, LOG_GENERAL, "AreAnyModsEnabled: %s", ErrorText(L, -1));
    }
    lua_settop(L, base);
    return answer;
}

std::string ScriptHost::GetModVersion(const std::string& modName)
{
    lua_State* L = mL;
    if (!L)
        return std::string();
    ScriptInterruptScope interruptible(L);
    int base = lua_gettop(L);
    lua_getglobal(L, "GetModVersion");
    std::string answer;
    if (!lua_isnil(L, -1))
    {
        lua_pushlstring(L, modName.data(), modName.size());
        int handler = InsertHandler(L, mErrorHandlerRef, base + 1);
        if (lua_pcall(L, 1, 1, handler) == 0)
        {
            if (lua_isstring(L, -1))
                answer = lua_tostring(L, -1);
        }
        else
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "GetModVersion: %s", ErrorText(L, -1));
        }
    }
    lua_settop(L, base);
    return answer;
}

void ScriptHost::ReportLuaError(const std::string& callstack, const std::string& fullstack)
{
    if (!sUserDataCollection.load())
        return;
    std::string recent;
    if (sLogger)
        sLogger->GetRecentLog(recent, 10, true);
    json_t* report = json_object();
    json_object_set_new(report, "user", json_string(mScriptServices->GetPlatformUserId().c_str()));
    json_object_set_new(report, "game", json_string(AreAnyModsEnabled() ? "Wildlorn Modded" : "Wildlorn"));
    json_object_set_new(report, "callstack", json_string(callstack.c_str()));
    json_object_set_new(report, "fullstack", json_string(fullstack.c_str()));
    json_object_set_new(report, "log", json_string(("Log:\n" + recent).c_str()));
    json_object_set_new(report, "build", json_integer(GetAppVersionNumber()));
    char* body = json_dumps(report, 0);
    json_decref(report);
    if (!body)
        return;
    std::string url = mScriptServices->GetCrashReportUrl();
    // The report carries the user's id and log lines: it only ever travels
    // encrypted.
    if (url.size() < 8 || CompareNoCase(url.c_str(), "https://", 8) != 0)
        LogMessage(LOG_INFO, LOG_NETWORK, "Script error report not sent (no HTTPS crash-report address): %s", body);
    else if (!mQueries || mQueries->QueryServer(nullptr, LUA_NOREF, url, "POST", body, 10) == 0)
        LogMessage(LOG_INFO, LOG_NETWORK, "Script error report not sent (no query service): %s", body);
    free(body);
}

std::string FormatLuaErrorText(const std::string& text, bool displayForm)
{
    if (text.empty() || text[0] != '#')
        return text;
    std::vector<std::string> lines;
    SplitString(text, '\n', lines);
    // A one-line text has no line break to split at; it is still one line.
    if (lines.empty())
        lines.push_back(text);
    std::string out;
    for (const std::string& line : lines)
    {
        if (!line.empty() && line[0] == '#')
            out += line.substr(1) + "\n";
        else if (!line.empty() && line[0] == '@')
            out += (displayForm ? "    " : "") + line.substr(1) + "\n";
        else if (!displayForm)
            out += line + "\n";
    }
    return out;
}

void ForwardLuaError(const char* text)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "%s", text);
    // The web front end that would receive "Error:" + text does not exist on
    // this platform; the message ends here.
}

void DumpLuaStack(lua_State* L)
{
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
    {
        lua_getinfo(L, "Sln", &ar);
        LogMessage(LOG_INFO, LOG_GENERAL, "%s:%d\n", ar.short_src, ar.currentline);
    }
}
