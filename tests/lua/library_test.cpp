// What scripts see of the interpreter: the library set, the traceback text
// and the boolean argument readers.

#include "luatestutil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Pastes `table` into a script that gathers its keys, sorts them and joins them with spaces into
// the global `names`; the answer is a vector holding that one string, so callers read element 0.
// `list` is local and `names` is set after the walk, so a first call on `_G` sees neither. A later
// call on `_G` in the same state would list `names` too.
std::vector<std::string> Keys(TestLuaState& lua, const char* table)
{
    lua.Run(std::string("local list = {} for k in pairs(") + table +
            ") do list[#list + 1] = k end "
            "table.sort(list) names = table.concat(list, ' ')");
    return {lua.GlobalString("names")};
}

// luaL_checkboolean raises a script error for a wrong argument and does not return, so the push is
// reached with a real boolean only.
int CheckBoolean(lua_State* L)
{
    lua_pushboolean(L, luaL_checkboolean(L, 1));
    return 1;
}

int OptBoolean(lua_State* L)
{
    // The default is 1, so a missing argument shows up as true and can't be mistaken for an
    // explicit false.
    lua_pushboolean(L, luaL_optboolean(L, 1, 1));
    return 1;
}

} // namespace

TEST(LuaLibraries, GlobalsAreExactlyTheEnginesSet)
{
    TestLuaState lua;
    // The whole list is compared, so adding or dropping a global fails here until the text is
    // changed. `_G` must be asked before `os`, because Keys leaves its own global behind.
    EXPECT_EQ(Keys(lua, "_G")[0],
              "_G _VERSION assert collectgarbage coroutine debug dofile error gcinfo getfenv "
              "getmetatable io ipairs load loadfile loadstring math mime module newproxy next os "
              "package pairs pcall print rawequal rawget rawset require select setfenv setmetatable "
              "socket string table tonumber tostring type unpack xpcall");
    EXPECT_EQ(Keys(lua, "os")[0], "clock date difftime time");
}

TEST(LuaLibraries, SocketAndMimeCoresAreOpen)
{
    TestLuaState lua;
    // 'engine' is six bytes, which base64 turns into eight characters without padding. The require
    // calls must give the very tables the globals hold, not second copies.
    ASSERT_EQ(lua.Run("assert(type(socket.tcp) == 'function' and type(socket.gettime) == 'function')\n"
                      "assert(type(mime.b64) == 'function')\n"
                      "assert(mime.b64('engine') == 'ZW5naW5l')\n"
                      "assert(require('socket') == socket and require('socket.core') == socket)\n"
                      "assert(require('mime.core') == mime)\n"),
              "");
}

TEST(LuaLibraries, ScriptsRunNoCommandsAndLoadNoNativeCode)
{
    TestLuaState lua;
    // io.popen is expected to raise, so it needs pcall; package.loadlib reports failure by
    // returning nil and a message, so it is called directly.
    ASSERT_EQ(lua.Run("ok = pcall(io.popen, 'true')\n"
                      "lib, err = package.loadlib('libc.so.6', 'puts')\n"),
              "");
    lua_getglobal(lua.L(), "ok");
    EXPECT_FALSE(lua_toboolean(lua.L(), -1));
    lua_getglobal(lua.L(), "lib");
    EXPECT_TRUE(lua_isnil(lua.L(), -1));
    lua_pop(lua.L(), 2);
}

TEST(LuaLibraries, TracebackText)
{
    TestLuaState lua;
    // Both results go through a local before being returned. A plain `return foo()` would be a
    // tail call, which drops the caller's frame and changes the traceback. The function given to
    // pcall is called from native code and so has no name in its line.
    ASSERT_EQ(lua.Run("function foo()\n"
                      "  local t = debug.traceback('boom')\n"
                      "  return t\n"
                      "end\n"
                      "local ok, r = pcall(function()\n"
                      "  local x = foo()\n"
                      "  return x\n"
                      "end)\n"
                      "result = r\n",
                      "@scripts/main.lua"),
              "");
    EXPECT_EQ(lua.GlobalString("result"), "boom\n"
                                          "LUA ERROR stack traceback:\n"
                                          "        scripts/main.lua(2,1) in function 'foo'\n"
                                          "        scripts/main.lua(6,1)\n"
                                          "        =[C] in function 'pcall'\n"
                                          "        scripts/main.lua(5,1) in main chunk");
}

TEST(LuaLibraries, TracebackLevelsOfNativeAndTailCalls)
{
    TestLuaState lua;
    // Level 1 starts the traceback at `t` itself and leaves debug.traceback out. `tail` returns
    // t() directly, so its frame is gone and the "(tail call)" line stands in its place.
    ASSERT_EQ(lua.Run("local function t() return debug.traceback('x', 1) end\n"
                      "local function tail() return t() end\n"
                      "result = tail()\n",
                      "@y.lua"),
              "");
    EXPECT_EQ(lua.GlobalString("result"), "x\n"
                                          "LUA ERROR stack traceback:\n"
                                          "        y.lua(1,1)\n"
                                          "        =(tail call) ?\n"
                                          "        y.lua(3,1) in main chunk");
}

TEST(LuaLibraries, TracebackKeepsFirstAndLastLevels)
{
    TestLuaState lua;
    // deep(40) leaves 41 nested frames, from n = 40 down to 0, which is more than the traceback
    // prints, so the middle is cut.
    ASSERT_EQ(lua.Run("local function deep(n) if n == 0 then return debug.traceback() end "
                      "local r = deep(n - 1) return r end\n"
                      "result = deep(40)\n",
                      "@x.lua"),
              "");
    std::string text = lua.GlobalString("result");
    // rfind with position 0 can match at the very start only, which makes this a prefix test: with
    // no message given, the text opens with the heading.
    EXPECT_EQ(text.rfind("LUA ERROR stack traceback:\n        x.lua(1,1) in function 'deep'", 0), 0u) << text;
    EXPECT_NE(text.find("\n\t..."), std::string::npos);
    EXPECT_EQ(text.substr(text.rfind('\n')), "\n        x.lua(2,1) in main chunk");
}

TEST(LuaLibraries, BooleanArgumentReaders)
{
    TestLuaState lua;
    lua_register(lua.L(), "checkb", CheckBoolean);
    lua_register(lua.L(), "optb", OptBoolean);
    struct Case
    {
        const char* call;
        const char* result; // "true", "false" or the error text
    };
    // An explicit nil and a missing argument are told apart in the error text. 0 and 'true' count
    // as true in a Lua condition, yet the readers refuse them: nothing is converted.
    const Case cases[] = {
        {"checkb(true)", "true"},
        {"checkb(false)", "false"},
        {"checkb(nil)", "bad argument #1 to 'checkb' (boolean expected, got nil)"},
        {"checkb()", "bad argument #1 to 'checkb' (boolean expected, got no value)"},
        {"checkb(0)", "bad argument #1 to 'checkb' (boolean expected, got number)"},
        {"checkb('true')", "bad argument #1 to 'checkb' (boolean expected, got string)"},
        {"optb()", "true"},
        {"optb(nil)", "true"},
        {"optb(false)", "false"},
        {"optb(1)", "bad argument #1 to 'optb' (boolean expected, got number)"},
    };
    for (const Case& c : cases)
    {
        // tostring is needed because GlobalString reads through lua_tostring, which gives null for
        // a boolean and would come back as "".
        std::string error = lua.Run(std::string("result = tostring(") + c.call + ")");
        // A failed run leaves `result` as the previous case set it, so it is read after a success
        // only.
        if (error.empty())
            EXPECT_EQ(lua.GlobalString("result"), c.result) << c.call;
        else
            EXPECT_NE(error.find(c.result), std::string::npos) << c.call << ": " << error;
    }
}

TEST(LuaLibraries, PatternsTooDeepForTheMatcherAreRefused)
{
    // Each optional item nests the matcher once: without a bound these would
    // overflow the C stack.
    TestLuaState lua;
    ASSERT_EQ(lua.Run("s, p = string.rep('a', 3e5), string.rep('a?', 3e5)"), "");
    // Each text becomes the argument list of pcall. string.gmatch only builds an iterator, so that
    // entry calls it first and lets pcall run the iterator, where matching starts. The last entry
    // puts 32 captures ahead of 100000 optional items.
    for (const char* call : {"string.find, s, p", "string.match, s, p", "string.gsub, s, p, ''", "string.gmatch(s, p)",
                             "string.find, s:sub(1, 1e5), string.rep('(a?)', 32) .. p:sub(1, 2e5)"})
    {
        ASSERT_EQ(lua.Run(std::string("ok, err = pcall(") + call + ")"), "");
        EXPECT_EQ(lua.GlobalString("err"), "pattern too complex") << call;
    }
    // Patterns within the bound still match as before, and the matcher is
    // usable again after a refusal.
    ASSERT_EQ(lua.Run("assert(string.find(string.rep('a', 150), '^' .. string.rep('a?', 150) .. '$') == 1)\n"
                      "assert(select(2, string.gsub('hello world', '(o)', '%1%1')) == 2)\n"
                      "assert(string.match('key = value', '^(%w+)%s*=%s*(%w+)$') == 'key')"),
              "");
}
