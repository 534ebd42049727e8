// Named calls into scripts: first-error-only reporting, a balanced stack
// whatever the callee does, error text forms, the error report, and the
// query callbacks that deliver web answers to scripts.

#include "scripttestutil.h"

#include "scriptlib/luaquerycallbacks.h"

#include <jansson.h>
#include <memory>
#include <optional>

namespace
{

// Keeps each request's connection, as the real client does until it
// answers; Answer delivers through it the way Update does.
class FakeHttpClient : public HttpClient
{
public:
    // What one accepted request was sent with. It owns the connection, so the link to the
    // requester lasts until the fake client goes.
    struct Sent
    {
        std::unique_ptr<DelegateConnection> connection;
        uint32_t handle;
        std::string url, method, body;
        uint32_t timeout;
    };
    bool Request(DelegateConnection* callback, uint32_t handle, const std::string& url, const std::string& method,
                 const std::string& body, uint32_t timeoutSeconds) override
    {
        // Ownership is taken before the refusal is decided, so a refused request's connection is
        // destroyed on return as well.
        std::unique_ptr<DelegateConnection> owned(callback);
        if (mRefuse)
            return false;
        mSent.push_back({std::move(owned), handle, url, method, body, timeoutSeconds});
        return true;
    }
    void Update() override {}
    // The delegate is fetched at answer time, not when the request was made, so a connection cut
    // in between delivers nothing. The handle passed back is the one the request was sent with.
    void Answer(size_t index, const std::string& text, bool ok, uint32_t status)
    {
        const HttpDelegate delegate = mSent[index].connection->GetDelegate();
        if (delegate.IsSet())
            delegate.mFunction(delegate.mObject, text, ok, status, mSent[index].handle);
    }
    std::vector<Sent> mSent;
    bool mRefuse = false;
};

// An identity for requests. A test can make two owners on the same host, so cancelling for one
// shows that records are matched by owner and not by host.
class Owner : public LuaQueryOwner
{
public:
    explicit Owner(ScriptHost* host) : mHost(host) {}
    ScriptHost* GetQueryScriptHost() override { return mHost; }
    ScriptHost* mHost;
};

class ScriptCallTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // DisplayError collects its texts in a table that Displayed() counts. Fails puts its
        // argument into the message, so a call with one argument logs "boom 1".
        ASSERT_EQ(Run("displayed = {}\n"
                      "function DisplayError(text) displayed[#displayed + 1] = text end\n"
                      "function Fails(x) error('boom ' .. tostring(x)) end\n"
                      "function Works(x) return x * 2, 'two' end\n"),
                  "");
        mHost.SetErrorHandlerRef(mHost.TakeGlobalRef("_TRACEBACK"));
    }
    // Calls a global by name with the numbers 1 to nargs as arguments. A global that does not
    // exist is pushed as nil, which is how the tests reach the missing-callee paths.
    bool Call(const char* global, int nargs, int nresults, const char* name)
    {
        lua_getglobal(L, global);
        for (int i = 0; i < nargs; ++i)
            lua_pushnumber(L, i + 1);
        // The name has to be set for each call, because it is back to "None" once a call has
        // succeeded.
        mHost.SetLuaCallName(name);
        return mHost.CallLua(nargs, nresults);
    }
    int Displayed()
    {
        lua_getglobal(L, "displayed");
        int n = static_cast<int>(lua_objlen(L, -1));
        lua_pop(L, 1);
        return n;
    }
};

} // namespace

TEST_F(ScriptCallTest, SuccessLeavesTheResults)
{
    // This value sits at index 1, below the callee, so the results have to land at 2 and 3.
    // Works(1) returns 2 and 'two'.
    lua_pushstring(L, "caller's own value");
    ASSERT_TRUE(Call("Works", 1, 2, "luaWorks"));
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tonumber(L, 2), 2);
    EXPECT_STREQ(lua_tostring(L, 3), "two");
    EXPECT_STREQ(mHost.GetLuaCallName(), "None");
    lua_settop(L, 0);
}

TEST_F(ScriptCallTest, OnlyTheFirstErrorIsReportedUntilReset)
{
    // Both calls fail and both return false. Only the reporting is suppressed the second time, so
    // the second name never appears in the log.
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    EXPECT_FALSE(Call("Fails", 1, 0, "luaPostUpdate"));
    EXPECT_EQ(LogCount("boom 1"), 1u);
    EXPECT_EQ(LogCount("Last called Lua: luaUpdate"), 1u);
    EXPECT_EQ(LogCount("Last called Lua: luaPostUpdate"), 0u);
    EXPECT_EQ(Displayed(), 1);
    EXPECT_TRUE(IsLuaErrorShown());

    // The flag outlives a single call. Clearing it makes the next failure count as a first one
    // again, with a new log entry and a second displayed text.
    SetLuaErrorShown(false); // Sim.ResetErrorShown
    EXPECT_FALSE(Call("Fails", 1, 0, "luaWallUpdate"));
    EXPECT_EQ(LogCount("Last called Lua: luaWallUpdate"), 1u);
    EXPECT_EQ(Displayed(), 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptCallTest, TheStackStaysBalancedWhateverTheCalleeDoes)
{
    // Far more calls than the stack has room for leftovers: every frame of a
    // game whose scripts lack or break their callbacks.
    for (int frame = 0; frame < 5000; ++frame)
    {
        // A marker below each frame's calls. If a call left something behind or popped too much,
        // the top or the text at index 1 would differ at the end of that frame.
        lua_pushstring(L, "below");
        Call("Update", 1, 0, "luaUpdate");       // missing: bails
        Call("Missing", 0, 1, "GetDebugString"); // missing with a result wanted: fails in the call
        Call("Fails", 2, 0, "luaPostUpdate");    // raises (silently after the first time)
        lua_pushnumber(L, 5);                    // a number callee
        mHost.SetLuaCallName("luaNumber");
        mHost.CallLua(0, 0);
        Call("DisplayErrorMissing", 3, 2, "x");
        ASSERT_EQ(lua_gettop(L), 1) << "frame " << frame;
        ASSERT_STREQ(lua_tostring(L, 1), "below");
        lua_pop(L, 1);
    }
    // Each frame bails twice, once for the nil callee and once for the number, giving 5000 of each
    // message and 10000 bail lines. Bails are logged every time, unlike the errors, which are
    // shown once as nothing resets the flag in the loop.
    EXPECT_EQ(LogCount("Trying to call a nil value from luaUpdate"), 5000u);
    EXPECT_EQ(LogCount("Trying to call a number value from luaNumber"), 5000u);
    EXPECT_EQ(LogCount("....Risky, but bailing"), 10000u);
    EXPECT_EQ(Displayed(), 1);
}

TEST_F(ScriptCallTest, AFailingDisplayErrorIsForwardedAndTheStackKept)
{
    // The display function now raises while an error is being reported. That second error must
    // reach the log and leave the caller's value alone on the stack.
    ASSERT_EQ(Run("function DisplayError(text) error('display broke') end"), "");
    lua_pushstring(L, "below");
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(LogCount("display broke"), 1u);
    // With no display function at all, the attempt to call it is the error that gets logged. The
    // flag is cleared below, or the second failure would not be reported and DisplayError never
    // tried.
    ASSERT_EQ(Run("DisplayError = nil"), "");
    SetLuaErrorShown(false);
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    EXPECT_EQ(LogCount("attempt to call a nil value"), 1u);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(ScriptCallTest, MarkedTextsHaveAPlainAndADisplayForm)
{
    // A leading '#' marks a text. The plain form drops the '#' and '@' marks and ends in a
    // newline. The display form keeps the first line and the '@' lines, indented by four spaces,
    // and drops other lines such as "plain". A text without the '#' comes back unchanged, '@'
    // included.
    struct Case
    {
        const char* text;
        const char* plain;
        const char* display;
    } cases[] = {
        {"#boom\n@a.lua(3,1)\nplain", "boom\na.lua(3,1)\nplain\n", "boom\n    a.lua(3,1)\n"},
        {"#one line", "one line\n", "one line\n"},
        {"unmarked\n@x", "unmarked\n@x", "unmarked\n@x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FormatLuaErrorText(c.text, false), c.plain) << c.text;
        EXPECT_EQ(FormatLuaErrorText(c.text, true), c.display) << c.text;
    }
    // Level 0 stops error() from putting the script position in front, which would move the '#'
    // away from the start of the text.
    ASSERT_EQ(Run("function FailsMarked() error('#boom\\n@a.lua(3,1)\\nplain', 0) end"), "");
    lua_getglobal(L, "FailsMarked");
    mHost.SetLuaCallName("marked");
    EXPECT_FALSE(mHost.CallLua(0, 0));
    // The expected head is 20 characters: "boom" and its newline make 5, four spaces 9,
    // "a.lua(3,1)" 19 and the last newline 20. Only the head is compared, so more text may follow
    // it.
    EXPECT_EQ(Run("assert(displayed[1]:sub(1, 20) == 'boom\\n    a.lua(3,1)\\n', displayed[1])"), "");
}

TEST_F(ScriptCallTest, TheErrorReportIsBuiltAndTravelsOnlyOverHttps)
{
    // Declared before the registry that uses it, so it is destroyed after it.
    FakeHttpClient transport;
    LuaQueryCallbacks queries(transport);
    mHost.SetQueryCallbacks(&queries);
    // Building the report asks the script whether mods are enabled. Making that query raise checks
    // that an error inside error handling does not spread.
    ASSERT_EQ(Run("function AreAnyModsEnabled() error('mods query broke') end"), "");

    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    EXPECT_TRUE(transport.mSent.empty()) << "data collection is off";

    SetUserDataCollection(true);
    SetLuaErrorShown(false);
    // Collection is now allowed, so the address alone stops this report, and the log says so.
    mServices.mCrashUrl = "http://metrics.example/submitCrash";
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    EXPECT_TRUE(transport.mSent.empty()) << "never in clear text";
    EXPECT_EQ(LogCount("Script error report not sent"), 1u);

    SetLuaErrorShown(false);
    mServices.mCrashUrl = "https://metrics.example/submitCrash";
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    ASSERT_EQ(transport.mSent.size(), 1u);
    // The reference into the vector stays valid to the end of the test, because the later refused
    // request returns before anything is added.
    const FakeHttpClient::Sent& sent = transport.mSent[0];
    EXPECT_EQ(sent.url, "https://metrics.example/submitCrash");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.timeout, 10u);
    json_error_t error;
    json_t* report = json_loads(sent.body.c_str(), 0, &error);
    ASSERT_NE(report, nullptr) << sent.body;
    EXPECT_STREQ(json_string_value(json_object_get(report, "user")), "user-7");
    EXPECT_STREQ(json_string_value(json_object_get(report, "game")), "Wildlorn")
        << "a failing mods query answers false instead of ending the program";
    // Copied into a std::string because json_string_value points into the report, which is
    // released below.
    std::string callstack = json_string_value(json_object_get(report, "callstack"));
    EXPECT_NE(callstack.find("boom 1"), std::string::npos);
    EXPECT_EQ(callstack, json_string_value(json_object_get(report, "fullstack")));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(json_string_value(json_object_get(report, "log"))).rfind("Log:\n", 0), 0u);
    EXPECT_EQ(json_integer_value(json_object_get(report, "build")), 341281);
    json_decref(report);
    // The call stack and log contain line breaks, but JSON writes them as escapes, so the body
    // itself holds none.
    EXPECT_EQ(sent.body.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(lua_gettop(L), 0);

    // Its answer has no callback to go to.
    queries.QueryServerComplete("thanks", true, 200, sent.handle);
    EXPECT_EQ(LogCount("QueryServerComplete no callback"), 1u);

    // A client that makes no request: the report stays in the log.
    transport.mRefuse = true;
    SetLuaErrorShown(false);
    EXPECT_FALSE(Call("Fails", 1, 0, "luaUpdate"));
    // The brace is the start of the JSON report, so the entry carries the report itself and not
    // just the notice.
    EXPECT_EQ(LogCount("Script error report not sent (no query service): {"), 1u);
    // The registry is a local of this test and the host outlives it, so the host must drop its
    // pointer first. The collection setting is put back as well, because it is set outside the
    // fixture's objects.
    mHost.SetQueryCallbacks(nullptr);
    SetUserDataCollection(false);
}

TEST_F(ScriptCallTest, ModQueriesAreProtected)
{
    // Neither function exists yet, and the answers are the defaults: false and an empty text.
    EXPECT_FALSE(mHost.AreAnyModsEnabled());
    EXPECT_EQ(mHost.GetModVersion("x"), "");
    // Returning 1 rather than true checks that Lua's truth rule applies to the result. The name
    // 'bad' raises, which must look the same to the caller as a missing function.
    ASSERT_EQ(Run("function AreAnyModsEnabled() return 1 end\n"
                  "function GetModVersion(name) if name == 'bad' then error('no') end return name .. '-1.2' end"),
              "");
    EXPECT_TRUE(mHost.AreAnyModsEnabled());
    EXPECT_EQ(mHost.GetModVersion("mod"), "mod-1.2");
    EXPECT_EQ(mHost.GetModVersion("bad"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptCallTest, QueryAnswersReachTheirOwnCallbacks)
{
    FakeHttpClient transport;
    // Held in an optional so that the test can destroy the registry at a chosen point while the
    // client and its connections live on.
    std::optional<LuaQueryCallbacks> queries(std::in_place, transport);
    Owner owner(&mHost), other(&mHost);
    ASSERT_EQ(Run("got = {}\n"
                  "function First(text, ok, status) got[#got + 1] = 'first:' .. text .. ':' .. tostring(ok) .. ':' .. "
                  "status end\n"
                  "function Second(text, ok, status) got[#got + 1] = 'second:' .. text end\n"
                  "function Third() error('callback broke') end"),
              "");
    // Each reference taken here is handed over with its request. Handles count upwards, and the
    // answers below are matched by handle alone.
    uint32_t a = queries->QueryServer(&owner, mHost.TakeGlobalRef("First"), "https://a", "POST", "", 5);
    uint32_t b = queries->QueryServer(&owner, mHost.TakeGlobalRef("Second"), "https://b", "GET", "", 5);
    uint32_t c = queries->QueryServer(&other, mHost.TakeGlobalRef("Third"), "https://c", "POST", "x", 5);
    uint32_t d = queries->QueryServer(&other, mHost.TakeGlobalRef("Third"), "https://d", "POST", "x", 5);
    EXPECT_EQ(b, a + 1);
    ASSERT_EQ(transport.mSent.size(), 4u);

    // The client answers through the request's connection.
    transport.Answer(1, "B", false, 404);
    // The first request is answered after the second and straight through the registry. The order
    // in `got` therefore shows that each answer finds its own callback, whichever way and in
    // whichever order it arrives.
    queries->QueryServerComplete("A", true, 200, a);
    EXPECT_EQ(Run("assert(got[1] == 'second:B' and got[2] == 'first:A:true:200', table.concat(got, ','))"), "");

    // A callback that raises is reported like any other script error, under the name
    // luaCallbackIdx, and its record is gone afterwards.
    queries->QueryServerComplete("C", true, 200, c);
    EXPECT_EQ(LogCount("callback broke"), 1u);
    EXPECT_EQ(LogCount("Last called Lua: luaCallbackIdx"), 1u);

    // The request answered just above is no longer on record, so only the fourth is left to cancel
    // for this owner. Its late answer then finds no record and calls nothing.
    queries->CancelForOwner(&other);
    EXPECT_EQ(LogCount("Cancelling LuaQueryCallback handle"), 1u);
    queries->QueryServerComplete("D", true, 200, d);
    EXPECT_EQ(LogCount("QueryServerComplete for non-existent handle"), 1u);
    EXPECT_EQ(queries->GetPendingCount(), 0u);
    EXPECT_EQ(lua_gettop(L), 0);

    // A request the client does not make keeps no record and releases its
    // callback at once.
    transport.mRefuse = true;
    // The table holds its values weakly, so the function lives only as long as something else
    // refers to it.
    ASSERT_EQ(Run("refused = setmetatable({}, {__mode = 'v'}) refused[1] = function() end"), "");
    lua_getglobal(L, "refused");
    lua_rawgeti(L, -1, 1);
    // luaL_ref pops the function and keeps it in the registry. With the table popped too, this
    // reference is all that holds the function, and the refused request must release it.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    // 0 is the answer for a request that was not made.
    EXPECT_EQ(queries->QueryServer(&owner, ref, "https://e", "GET", "", 5), 0u);
    EXPECT_EQ(queries->GetPendingCount(), 0u);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Run("assert(refused[1] == nil, 'the callback is still referenced')"), "");

    // Going away, the registry disconnects every request it made.
    EXPECT_TRUE(transport.mSent[0].connection->IsConnected());
    // The connections belong to the client and outlive the registry. They have to be cut here, or
    // an answer arriving later would call into a destroyed object.
    queries.reset();
    for (const FakeHttpClient::Sent& sent : transport.mSent)
        EXPECT_FALSE(sent.connection->IsConnected()) << sent.url;
}
