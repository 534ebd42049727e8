#include "wildlorn/mainloop.h"

#include "systemlib/assert.h"
#include "systemlib/profiler.h"
#include "systemlib/timer.h"
#include "systemlib/utf8.h"

#include <string>

namespace
{
// The focus state seen at the previous message; false at start, so the first
// message of a run clears the input state.
bool sHadFocus = false;

bool DrainMessages(MainLoopClient& client, bool& quit)
{
    bool any = false;
    client.PumpWindowMessages();
    // The characters of one run of character messages (one composition or
    // paste) reach the game as one text, before the message that ends the run.
    std::string text;
    const auto flushText = [&] {
        if (!text.empty())
            client.OnTextInput(text.c_str());
        text.clear();
    };
    Message message;
    while (PeekAppMessage(message))
    {
        any = true;
        if (message.mMessage != WM_CHAR)
            flushText();
        if (message.mMessage == WM_QUIT)
            quit = client.RequestShutdown();
        client.OfferMessage(message);
        const bool focused = client.HasFocus();
        if (focused)
        {
            if (message.mMessage == WM_CHAR && message.mWParam != 0)
            {
                // The character is a Unicode code point: scripts get valid UTF-8.
                char bytes[4];
                const int length = EncodeUtf8(static_cast<uint32_t>(message.mWParam), bytes);
                text.append(bytes, static_cast<size_t>(length));
            }
            if (!sHadFocus)
                client.ClearInputState();
        }
        sHadFocus = focused;
    }
    flushText();
    return any;
}
} // namespace

int RunMainLoop(MainLoopClient& client, int argc, char** argv)
{
    sHadFocus = false;
    const int exitCode = client.Initialize(argc, argv);
    bool quit = exitCode != 0;

    FrameTimer frameTimer(1.0f / 60.0f);
    Timer elapsed;
    if (!quit)
        frameTimer.SetTargetSeconds(client.GetFramePeriod());
    frameTimer.Reset();

    while (!quit)
    {
        const bool anyMessage = DrainMessages(client, quit);
        if (anyMessage && quit)
            break;

        const float dt = static_cast<float>(elapsed.GetElapsedSeconds());
        elapsed.Reset();
        if (!client.Update(dt))
            break;

        {
            PROFILE_SCOPE("MainLoop WAIT");
            frameTimer.WaitForTarget(kFrameWaitSleeps || client.IsNetbookMode());
            frameTimer.SetTargetSeconds(client.GetFramePeriod());
            frameTimer.StartNextPeriod();
        }
    }

    client.Shutdown();
    return exitCode;
}
