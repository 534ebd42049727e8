#pragma once

#include "systemlib/polymorphicbase.h"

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

// The HTTP client's request entry, as the query registry uses it. The client
// runs the request on its own thread and later calls
// LuaQueryCallbacks::QueryServerComplete on the main thread.
class QueryTransport : public PolymorphicBase
{
public:
    virtual void Request(uint32_t handle, const std::string& url, const std::string& method,
                         const std::string& body, uint32_t timeoutSeconds) = 0;
};

// The one registry that ties a web request's handle to the script function
// waiting for its answer. Main thread only.
class LuaQueryCallbacks
{
public:
    explicit LuaQueryCallbacks(QueryTransport* transport = nullptr);
    ~LuaQueryCallbacks();

    void SetTransport(QueryTransport* transport) { mTransport = transport; }

    // Records {owner, callback reference} under a new handle and queues the
    // request. The registry takes over the callback reference (LUA_NOREF for
    // none). Answers the handle.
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

    QueryTransport* mTransport;
    std::map<uint32_t, Record> mPending;
    uint32_t mNextHandle = 1;
};

// The process's registry, set right after it is made and cleared right after
// it is deleted.
extern LuaQueryCallbacks* sLuaQueryCallbacks;
