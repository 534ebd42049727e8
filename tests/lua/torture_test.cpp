// A collector torture run: a script churns tables, weak tables, closures,
// coroutines and userdata with script and native finalisers while the engine
// takes 1 ms steps each frame and a full collection now and then. It must
// finish with every finaliser run once and no memory error (run it under
// AddressSanitizer and UndefinedBehaviorSanitizer).

#include "luatestutil.h"

#include <gtest/gtest.h>

namespace
{

int gNativeFinalised = 0;

int NativeFinalise(lua_State* L)
{
    // Reads the whole block: it must still be the userdata's own memory.
    auto* bytes = static_cast<unsigned char*>(luaL_checkudata(L, 1, "TortureBox"));
    unsigned sum = 0;
    for (int i = 0; i < 48; ++i)
        sum += bytes[i];
    EXPECT_EQ(sum, 48u * 7);
    ++gNativeFinalised;
    return 0;
}

int NewBox(lua_State* L)
{
    auto* bytes = static_cast<unsigned char*>(lua_newuserdata(L, 48));
    for (int i = 0; i < 48; ++i)
        bytes[i] = 7;
    if (luaL_newmetatable(L, "TortureBox"))
    {
        lua_pushcfunction(L, NativeFinalise);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return 1;
}

const char* kFrame = R"(
frame = (frame or 0) + 1
made = made or 0
weak = weak or setmetatable({}, { __mode = 'k' })
cache = cache or setmetatable({}, { __mode = 'v' })
live = live or {}
for i = 1, 3000 do
  local t = { frame, i, tostring(i), { i } }
  weak[t] = true
  cache[i % 64] = t
  if i % 7 == 0 then t.__gc = t end
  local p = newproxy(true)
  local mt = getmetatable(p)
  local owned = { t, frame }
  mt.__gc = function(u) assert(owned[2] == frame or owned[2] < frame) finalised = (finalised or 0) + 1
    if i % 997 == 0 then revived = u end end
  made = made + 1
  if i % 5 == 0 then box() end
  if i % 11 == 0 then
    local co = coroutine.create(function(a) local x = { a } coroutine.yield(x) return #x end)
    coroutine.resume(co, t)
    if i % 22 == 0 then coroutine.resume(co) end
  end
  if i % 13 == 0 then live[i % 200] = function() return t, p end end
end
)";

} // namespace

TEST(LuaCollectorTorture, RunsCleanUnderSteadyStepsAndFullCollections)
{
    gNativeFinalised = 0;
    int boxes = 0;
    {
        TestLuaState lua;
        lua_register(lua.L(), "box", NewBox);
        for (int frame = 1; frame <= 120; ++frame)
        {
            ASSERT_EQ(lua.Run(kFrame), "") << "frame " << frame;
            ASSERT_NE(lua_gcbudgetstep(lua.L(), 0.001f), -1);
            if (frame % 40 == 0)
            {
                ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
            }
        }
        boxes = 120 * 600;
        ASSERT_EQ(lua.Run("live = nil revived = nil"), "");
        ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
        ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
        EXPECT_EQ(lua.Global("finalised"), lua.Global("made"));
        EXPECT_TRUE(lua.mErrors.empty()) << lua.mErrors.front();
    }
    EXPECT_EQ(gNativeFinalised, boxes);
}
