#include "wildlorn/mainloop.h"

#include "systemlib/assert.h"
#include "systemlib/profiler.h"
#include "systemlib/timer.h"
#include "systemlib/utf8.h"

namespace
{
// The focus state seen at the previous message; false at start, so the first
// message of a run clears the input state.
bool sHadFocus = false;

bool DrainMessages(MainLoopClient& client, bool& quit)
{
    bool any = false;
    client.PumpWindowMessages();
    Message message;
    while (PeekAppMessage(message))
    {
        any = true;
        if (message.mMessage == WM_QUIT)
            quit = client.RequestShutdown();
        client.OfferMessage(message);
        const bool focused = client.HasFocus();
        if (focused)
        {
            if (message.mMessage == WM_CHAR)
            {
                // The character is a Unicode code point: scripts get valid UTF-8.
                char text[5] = {};
                EncodeUtf8(static_cast<uint32_t>(message.mWParam), text);
                client.OnTextInput(text);
            }
            if (!sHadFocus)
                client.ClearInputState();
        }
        sHadFocus = focused;
    }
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
