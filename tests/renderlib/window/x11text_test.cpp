// Typed text from the X11 window on a private Xvfb: keys pressed through
// XTEST by keycode under a German layout type that layout's characters, a
// dead key composes with the next key through the input method, and keys
// that edit (Backspace, Return, Ctrl shortcuts) type nothing.
#include "renderlib/platformwindow.h"
#include "renderlib/x11/x11window.h"

#include "systemlib/messages.h"
#include "systemlib/utf8.h"

#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace
{
class X11TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mServer.Display().empty()) << "Xvfb did not start";
        mWindow = OpenX11Window(mServer.Display().c_str());
        ASSERT_NE(mWindow, nullptr);
        ASSERT_TRUE(mWindow->Create("Wildlorn", 640, 360));
        // Mapped, then given the keyboard (no window manager does it here).
        ASSERT_TRUE(PumpUntil([&] { return Saw(WM_SIZE); }));
        Tool("xdotool search --name '^Wildlorn$' windowfocus --sync");
        ASSERT_TRUE(PumpUntil([&] { return Saw(WM_SETFOCUS); }));
    }
    std::string Tool(const std::string& command) { return mServer.Run(command + " 2>&1"); }
    // Keys through XTEST: the arguments of tools/xtestkeys.py.
    void Keys(const std::string& keys)
    {
        EXPECT_EQ(Tool(std::string("python3 ") + WL_TOOLS_DIR + "/xtestkeys.py --delay 5 " + keys), "");
    }
    bool Saw(uint32_t message) const
    {
        for (const Message& m : mMessages)
            if (m.mMessage == message)
                return true;
        return false;
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 10000; ++i)
        {
            mWindow->TakeMessages(mMessages);
            if (condition())
                return true;
            usleep(1000);
        }
        return false;
    }
    // The text of the character messages so far.
    std::string Typed() const
    {
        std::string text;
        for (const Message& m : mMessages)
            if (m.mMessage == WM_CHAR)
            {
                char bytes[4];
                text.append(bytes, static_cast<size_t>(EncodeUtf8(static_cast<uint32_t>(m.mWParam), bytes)));
            }
        return text;
    }
    // Types the keys and waits for the marker key ("x", typed last) to arrive.
    std::string Type(const std::string& keys)
    {
        mMessages.clear();
        Keys(keys + " tap x");
        EXPECT_TRUE(PumpUntil([&] {
            const std::string t = Typed();
            return !t.empty() && t.back() == 'x';
        })) << Typed();
        std::string text = Typed();
        if (!text.empty())
            text.pop_back();
        return text;
    }

    Xvfb mServer;
    std::unique_ptr<PlatformWindow> mWindow;
    std::vector<Message> mMessages;
};

TEST_F(X11TextTest, TheSameKeysTypeWhatTheLayoutPutsOnThem)
{
    // The keycodes of "-", ";" and "y" on a US keyboard.
    ASSERT_EQ(Tool("setxkbmap us"), "");
    const struct
    {
        const char* keys;
        const char* us;
        const char* de;
    } cases[] = {
        {"tap '#20'", "-", "\xC3\x9F"},                       // ß
        {"tap '#47'", ";", "\xC3\xB6"},                       // ö
        {"down Shift_L tap '#29' up Shift_L", "Y", "Z"},      // the German keyboard swaps Y and Z
        {"tap a tap BackSpace tap Return tap Tab", "a", "a"}, // editing keys type nothing
        {"down Control_L tap v up Control_L", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Type(c.keys), c.us) << c.keys;
    ASSERT_EQ(Tool("setxkbmap de"), "");
    for (const auto& c : cases)
        EXPECT_EQ(Type(c.keys), c.de) << c.keys;
}

TEST_F(X11TextTest, ADeadKeyComposesWithTheNextKey)
{
    ASSERT_EQ(Tool("setxkbmap de"), "");
    EXPECT_EQ(Type("tap dead_acute tap e"), "\xC3\xA9");                         // é
    EXPECT_EQ(Type("tap dead_circumflex tap a"), "\xC3\xA2");                    // â
    EXPECT_EQ(Type("down Shift_L tap dead_acute up Shift_L tap e"), "\xC3\xA8"); // è (Shift gives the grave)
}
} // namespace
