// The save-text buffer: growth, commas, plain and compressed results, and
// one buffer per script state.

#include "scripttestutil.h"

#include "scriptlib/savedatabuffer.h"

#include "systemlib/envelope.h"

#include <thread>

namespace
{

// Adds the save-text functions to the state the base fixture builds, so a test can drive them from
// script with Run and read the counters of that same state's buffer through Buffer().
class SaveTextTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the registration needs the state it creates.
        ScriptTest::SetUp();
        RegisterSaveStringFunctions(L);
    }
    SaveDataBuffer& Buffer() { return GetSaveDataBuffer(L); }
};

// Builds a text of `pieces` numbered pieces in a state of its own and answers it.
std::string BuildInOwnState(const std::string& tag, int pieces)
{
    // A state of its own lets this run on a second thread, since a Lua state must not be used by
    // two threads at once.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterSaveStringFunctions(L);
    // Each round appends the tag, the number and a comma. With tag "other" and 2 pieces the text
    // grows to "other1,other2," and the removal leaves "other1,other2".
    std::string code = "InitSaveString() for i = 1, " + std::to_string(pieces) + " do AppendSaveString('" + tag +
                       "') AppendSaveString(i) AppendSaveString(',') end "
                       "RemoveLastCommaSaveString() result = GetSaveString()";
    std::string text;
    if (luaL_dostring(L, code.c_str()) == 0)
    {
        lua_getglobal(L, "result");
        // The text is copied before lua_close frees Lua's own string. A nil result gives a null
        // pointer, which std::string cannot be built from.
        text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    }
    lua_close(L);
    return text;
}

} // namespace

TEST_F(SaveTextTest, GrowsInFourMegabyteSteps)
{
    // One step is 4194304 bytes. 4194302 characters still fit the first step, while the single 'b'
    // makes 4194303, which with a terminator would fill the block exactly, and the second step is
    // already expected there.
    ASSERT_EQ(Run("InitSaveString() AppendSaveString(string.rep('a', 4194302))"), "");
    EXPECT_EQ(Buffer().mCapacity, 4194304u);
    ASSERT_EQ(Run("AppendSaveString('b')"), "");
    EXPECT_EQ(Buffer().mCapacity, 8388608u);
    EXPECT_EQ(Buffer().mLength, 4194303u);
    // 4194303 + 9000000 = 13194303 characters. Three steps hold 12582912, so a fourth is needed.
    ASSERT_EQ(Run("AppendSaveString(string.rep('c', 9000000))"), "");
    EXPECT_EQ(Buffer().mCapacity, 4194304u * 4) << "one append, as many steps as it needs";
    ASSERT_EQ(Run("InitSaveString()"), "");
    EXPECT_EQ(Buffer().mCapacity, 4194304u * 4) << "a new text keeps the block";
    EXPECT_EQ(Buffer().mLength, 0u);
    ASSERT_EQ(Run("assert(GetSaveString() == '')"), "");
    EXPECT_EQ(Buffer().SaveString, nullptr);
}

TEST_F(SaveTextTest, BuildsTextsPieceByPiece)
{
    // The table appends nothing. Two removals take the two commas, and the third finds '5' at the
    // end and changes nothing, just as a removal on an empty text does.
    EXPECT_EQ(Run("InitSaveString() AppendSaveString('{x=') AppendSaveString(1.5) AppendSaveString({})\n"
                  "AppendSaveString(',,')\n"
                  "RemoveLastCommaSaveString() RemoveLastCommaSaveString() RemoveLastCommaSaveString()\n"
                  "AppendSaveString('}')\n"
                  "assert(GetSaveString(false) == '{x=1.5}')\n"
                  "assert(GetSaveString() == nil, 'the block went with the first result')\n"
                  "InitSaveString() RemoveLastCommaSaveString() assert(GetSaveString() == '')\n"
                  "InitSaveString() AppendSaveString('gone') FinalizeSaveString() assert(GetSaveString() == nil)\n"),
              "");
    std::string text(100000, 'q');
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "big");
    ASSERT_EQ(Run("InitSaveString() AppendSaveString(big) AppendSaveString('!') envelope = GetSaveString(true)"), "");
    EXPECT_EQ(DecodeAndUnzipString(Global("envelope")), text + "!");
}

TEST_F(SaveTextTest, AppendingWithoutAStartedTextIsRefused)
{
    // The refused append raises no error, so the script runs on to its own check and the refusal
    // shows only in the log.
    EXPECT_EQ(Run("AppendSaveString('x') assert(GetSaveString() == nil)"), "");
    EXPECT_EQ(LogCount("Assert failure 'buffer.SaveString'"), 1u);
}

TEST_F(SaveTextTest, EachStateHasItsOwnBuffer)
{
    // The text stays unfinished while the other state starts its own. With a shared buffer, that
    // InitSaveString would wipe 'main'.
    ASSERT_EQ(Run("InitSaveString() AppendSaveString('main')"), "");
    EXPECT_EQ(BuildInOwnState("other", 2), "other1,other2");
    EXPECT_EQ(Run("assert(GetSaveString() == 'main')"), "");
}

TEST_F(SaveTextTest, TwoStatesOnTwoThreadsBuildTextsAtOnce)
{
    std::string first, second;
    std::thread a([&] { first = BuildInOwnState("a", 20000); });
    std::thread b([&] { second = BuildInOwnState("b", 20000); });
    a.join();
    b.join();
    std::string expectA, expectB;
    for (int i = 1; i <= 20000; ++i)
    {
        expectA += "a" + std::to_string(i) + (i < 20000 ? "," : "");
        expectB += "b" + std::to_string(i) + (i < 20000 ? "," : "");
    }
    EXPECT_EQ(first, expectA);
    EXPECT_EQ(second, expectB);
}

TEST(SaveDataBuffer, AGrowthThatCannotBeMadeKeepsTheText)
{
    SaveDataBuffer buffer;
    ASSERT_TRUE(buffer.Init());
    ASSERT_TRUE(buffer.Append("keep", 4));
    char* block = buffer.SaveString;
    uint32_t length = buffer.mLength;
    // 4294967287 + 10 is 4294967297, which wraps to 1 in 32 bits, so a size check done in that
    // width would wrongly find room.
    buffer.mLength = UINT32_MAX - 8; // pretend the text is nearly 4 GB long
    EXPECT_FALSE(buffer.Append("0123456789", 10));
    buffer.mLength = length;
    EXPECT_EQ(buffer.SaveString, block);
    EXPECT_STREQ(buffer.SaveString, "keep");
    buffer.Free();
    EXPECT_FALSE(buffer.Append("x", 1)) << "no block, no append";
}
