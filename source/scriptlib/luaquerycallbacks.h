#pragma once

#include "networklib/httpclient.h"

#include <cstdint>
#include <map>
#include <string>

class ScriptHost;

// Who asked for a query: the script object behind TheSim. Its script host
// receives the answer.
class LuaQueryOwner
{
public:
    virtual ~LuaQueryOwner() = default;
    virtual ScriptHost* GetQueryScriptHost() = 0;
};

// The one registry that ties a web request's handle to the script function
// waiting for its answer; the requests go out through the HTTP client, whose
// answers come back here through connections linked into the registry's own
// list. One object per process, made by the application over its HTTP
// client. Main thread only.
class LuaQueryCallbacks
{
public:
    explicit LuaQueryCallbacks(HttpClient& http);
    // Forgets every record and disconnects every request; no answer reaches
    // the registry afterwards.
    ~LuaQueryCallbacks();
    LuaQueryCallbacks(const LuaQueryCallbacks&) = delete;
    LuaQueryCallbacks& operator=(const LuaQueryCallbacks&) = delete;

    // Records {owner, callback reference} under a new handle and queues the
    // request. The registry takes over the callback reference (LUA_NOREF for
    // none). Answers the handle. When the client makes no request, the
    // record is dropped and the reference released at once (no answer will
    // come for it) and the answer is 0, which no request has.
    uint32_t QueryServer(LuaQueryOwner* owner, int callbackRef, const std::string& url, const std::string& method,
                         const std::string& body, uint32_t timeoutSeconds);
    // Delivers an answer: the callback gets (text, ok, status) through the
    // owner's CallLua, its reference released first.
    void QueryServerComplete(const std::string& response, bool ok, int status, uint32_t handle);
    // Forgets the owner's pending requests; their answers then find no record.
    void CancelForOwner(LuaQueryOwner* owner);

    size_t GetPendingCount() const { return mPending.size(); }

private:
    struct Record
    {
        LuaQueryOwner* owner;
        int callbackRef;
    };

    // Releases a record's callback reference in its owner's script state.
    static void ReleaseCallback(const Record& record);
    // The HTTP client's delegate.
    void OnHttpComplete(const std::string& response, bool ok, uint32_t status, uint32_t handle);

    ConnectionList mConnections;
    HttpClient& mHttp;
    std::map<uint32_t, Record> mPending;
    uint32_t mNextHandle = 1;
};
