// Allocation tracking by script call site.

#include "scripttestutil.h"

#include "scriptlib/allocationtracker.h"

#include <cstring>

namespace
{

// Makes allocation requests of known size from script lines and reads them back through the
// hotspot count and the logged dump. The fixture points sHost at its own host, because the plain C
// function behind record() has no other way to reach it, and defines one allocating line that two
// callers share. Tests turn tracking on just around the script under test and turn it off before
// they look at results.
ScriptHost* sHost = nullptr;

// record(old, new): one allocation request made from the calling script line.
int Record(lua_State* L)
{
    RecordLuaAllocation(*sHost, static_cast<size_t>(lua_tonumber(L, 1)), static_cast<size_t>(lua_tonumber(L, 2)));
    return 0;
}

class AllocationTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The tests assert exact counts, so sites left by an earlier test would spoil them.
        ClearAllocationHotspotsForTesting();
        sHost = &mHost;
        lua_register(L, "record", &Record);
        ASSERT_EQ(Run("function Site() record(0, 100) end\n"
                      "function ViaA() Site() end\n"
                      "function ViaB() Site() end\n"
                      "function Free() record(64, 0) end\n"),
                  "");
    }
};

} // namespace

TEST_F(AllocationTest, NothingIsRecordedWhileTrackingIsOff)
{
    // Both sources run here, direct requests through ViaA and real ones from the new tables, and
    // neither may count.
    ASSERT_EQ(Run("for i = 1, 1000 do ViaA() local t = {} end"), "");
    EXPECT_EQ(GetAllocationHotspotCount(), 0u);
    DumpAllocationHotspots();
    EXPECT_EQ(LogCount("============== Top 10 allocation hotspots ====\n"), 1u);
    EXPECT_EQ(LogCount("allocations (for"), 0u);
    EXPECT_EQ(LogCount("==============================================\n"), 1u);
}

TEST_F(AllocationTest, SitesAreGroupedByLineAndCallers)
{
    mHost.SetMemoryTracking(true);
    // Site's one line is reached by two paths, so it gives two entries: 7 * 100 = 700 bytes and 3
    // * 100 = 300. Free gives the third, 0 - 64 = -64.
    ASSERT_EQ(Run("for i = 1, 7 do ViaA() end\nfor i = 1, 3 do ViaB() end\nFree()"), "");
    mHost.SetMemoryTracking(false);
    EXPECT_EQ(GetAllocationHotspotCount(), 3u);
    DumpAllocationHotspots();
    std::string log = LogText();
    EXPECT_NE(log.find(" 0 - 7 allocations (for 700 bytes)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1 - 3 allocations (for 300 bytes)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 2 - 1 allocations (for -64 bytes)\n"), std::string::npos) << "a free counts and subtracts";
    EXPECT_NE(log.find("test:    1 - Site\ntest:    2 - ViaA\n"), std::string::npos) << log;
}

TEST_F(AllocationTest, TrackingTheRealAllocatorFindsScriptLines)
{
    mHost.SetMemoryTracking(true);
    ASSERT_EQ(Run("keep = {} for i = 1, 100 do keep[i] = {i} end"), "");
    mHost.SetMemoryTracking(false);
    EXPECT_GT(GetAllocationHotspotCount(), 0u);
    // Closing a tracked state walks no freed call levels (checked under the sanitizers).
    mHost.SetMemoryTracking(true);
    // Closing frees the state's memory while tracking is still on.
    mHost.Close();
    mHost.SetMemoryTracking(false);
}

TEST_F(AllocationTest, StackLinesAndMurmurHash)
{
    // Lines compiles before stacklines exists, since Lua looks globals up at call time.
    ASSERT_EQ(Run("function Lines() lines = stacklines() end"), "");
    lua_register(L, "stacklines", [](lua_State* L) {
        std::string text = GetLuaStackLines(L);
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    });
    ASSERT_EQ(Run("Lines()"), "");
    // Innermost first: the C function, which has no line, then Lines, then the calling chunk.
    EXPECT_EQ(Global("lines"), "[C]:-1\ntest:1\ntest:1\n");
    // Reference values of the 64-bit MurmurHash2 with seed 0.
    EXPECT_EQ(MurmurHash64A("", 0, 0), 0ull);
    EXPECT_EQ(MurmurHash64A("hello", 5, 0), 0x1e68d17c457bf117ull);
}
