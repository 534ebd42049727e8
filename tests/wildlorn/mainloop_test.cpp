/*
 * Runs the main loop against a scripted client and checks what the loop hands back to it. The
 * client posts its first list of messages while it initializes and a further list on each update,
 * so a list is seen by the drain that follows. It counts the callbacks and keeps the texts, and
 * the tests compare these after RunMainLoop returns. A script ends through a quit message, a
 * failed start or the client's own update limit. The last test is separate: it parses a command
 * line and reads the global switches it sets.
 */
#include "wildlorn/application.h"
#include "wildlorn/mainloop.h"

#include "systemlib/timer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
class ScriptedClient : public MainLoopClient
{
public:
    // List 0 goes out from Initialize and list n from the nth Update; an index past the end posts
    // nothing.
    std::vector<std::vector<Message>> mFrames; // messages posted before each frame
    int mUpdates = 0, mClears = 0, mShutdowns = 0, mOffered = 0;
    bool mFocus = true;
    int mInitResult = 0;
    std::vector<std::string> mTexts;

    int Initialize(int, char**) override
    {
        InitializeTimerFrequency();
        PostFrame(0);
        return mInitResult;
    }
    bool Update(float) override
    {
        ++mUpdates;
        PostFrame(mUpdates);
        // The fiftieth update returns false, so a script without a quit message still ends.
        return mUpdates < 50;
    }
    void Shutdown() override { ++mShutdowns; }
    bool RequestShutdown() override { return true; }
    float GetFramePeriod() const override { return 0.001f; }
    bool IsNetbookMode() const override { return false; }
    void OfferMessage(const Message&) override { ++mOffered; }
    bool HasFocus() const override { return mFocus; }
    void OnTextInput(const char* utf8) override { mTexts.emplace_back(utf8); }
    void ClearInputState() override { ++mClears; }

private:
    void PostFrame(int index)
    {
        if (index < static_cast<int>(mFrames.size()))
            for (const Message& m : mFrames[index])
                PostAppMessage(m);
    }
};

Message Char(uint32_t cp)
{
    Message m;
    m.mMessage = WM_CHAR;
    // One message carries a whole code point, such as 0x20AC, not a UTF-8 byte.
    m.mWParam = cp;
    return m;
}

Message Quit()
{
    Message m;
    m.mMessage = WM_QUIT;
    return m;
}

Message Key()
{
    Message m;
    m.mMessage = WM_KEYDOWN;
    return m;
}
} // namespace

TEST(MainLoopTest, QuitEndsTheLoopAfterTheDrainWithoutUpdating)
{
    ScriptedClient client;
    // The first drain offers one message and update 1 posts three more, hence four offered. Quit
    // stands between the two characters and splits them into two texts.
    client.mFrames = {{Key()}, {Char('A'), Quit(), Char('B')}};
    EXPECT_EQ(RunMainLoop(client, 0, nullptr), 0);
    EXPECT_EQ(client.mUpdates, 1);
    EXPECT_EQ(client.mOffered, 4); // every message of the last drain, quit included
    EXPECT_EQ(client.mTexts, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(client.mShutdowns, 1);
}

TEST(MainLoopTest, TypedCharactersArriveAsUtf8OneTextPerRunOfCharacters)
{
    ScriptedClient client;
    // 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC; the lone surrogate 0xD800 becomes EF BF BD,
    // the replacement character. The key splits the first list, and the end of the drain keeps "z"
    // apart.
    client.mFrames = {{Char(0x41), Char(0xE9), Key(), Char(0x20AC), Char(0xD800)}, {Char('z'), Quit()}};
    RunMainLoop(client, 0, nullptr);
    EXPECT_EQ(client.mTexts, (std::vector<std::string>{"A\xC3\xA9", "\xE2\x82\xAC\xEF\xBF\xBD", "z"}));
}

TEST(MainLoopTest, NoTextWithoutFocusAndOneClearPerRegainedFocus)
{
    ScriptedClient client;
    client.mFocus = false;
    client.mFrames = {{Char('x'), Quit()}};
    RunMainLoop(client, 0, nullptr);
    EXPECT_TRUE(client.mTexts.empty());
    EXPECT_EQ(client.mClears, 0);

    ScriptedClient focused;
    focused.mFrames = {{Key(), Key()}, {Key(), Quit()}};
    RunMainLoop(focused, 0, nullptr);
    EXPECT_EQ(focused.mClears, 1); // the first message of the run only
}

TEST(MainLoopTest, FailedInitializationSkipsTheLoopButShutsDown)
{
    ScriptedClient client;
    // A nonzero result must come back as the loop's own return value.
    client.mInitResult = 7;
    EXPECT_EQ(RunMainLoop(client, 0, nullptr), 7);
    EXPECT_EQ(client.mUpdates, 0);
    EXPECT_EQ(client.mShutdowns, 1);
}

TEST(MainLoopTest, UpdateReturningFalseEndsTheLoop)
{
    ScriptedClient client;
    EXPECT_EQ(RunMainLoop(client, 0, nullptr), 0);
    EXPECT_EQ(client.mUpdates, 50);
}

TEST(CommandLineTest, OptionsMatchAnywhereFirstMatchWins)
{
    // The option sits inside a longer word in the first argument. The second holds two options,
    // and only the one found first may count, so gAlternateGC stays false.
    char program[] = "wildlorn", a[] = "x-nosoundy", b[] = "-nosound-alternate_gc";
    char* argv[] = {program, a, b};
    ParseCommandLine(3, argv);
    EXPECT_TRUE(gNoSound);
    EXPECT_FALSE(gAlternateGC);
    EXPECT_FALSE(gPrintTextureInfo);
}
