#pragma once

#include "systemlib/messages.h"

// What the frame loop drives. The application implements it; tests drive the
// loop with their own.
class MainLoopClient
{
public:
    virtual ~MainLoopClient() = default;

    // 0 when ready to run, otherwise the process exit code (the loop is skipped).
    virtual int Initialize(int argc, char** argv) = 0;
    // One frame; false ends the loop.
    virtual bool Update(float dt) = 0;
    virtual void Shutdown() = 0;

    // The quit message arrived: true ends the loop after the drain.
    virtual bool RequestShutdown() = 0;
    // The frame period in seconds (1/60, or 1/30 in netbook mode).
    virtual float GetFramePeriod() const = 0;
    virtual bool IsNetbookMode() const = 0;

    // Handles the game window's own messages (size, move, close, focus) and
    // queues them for the drain that follows; called first in every drain.
    virtual void PumpWindowMessages() {}
    // Every message, quit included, is offered to the input manager.
    virtual void OfferMessage(const Message& message) {}
    // Whether the game window has the keyboard focus.
    virtual bool HasFocus() const { return true; }
    // Text typed while focused, as UTF-8.
    virtual void OnTextInput(const char* utf8) {}
    // Called once when the window regains the focus.
    virtual void ClearInputState() {}
};

// Runs the client: initialise, then one frame at a time (drain messages,
// update, wait out the frame period) until a quit message or Update ends it,
// then shut down. Returns the exit code Initialize gave.
int RunMainLoop(MainLoopClient& client, int argc, char** argv);

// The frame period's wait. The Linux sleep is accurate to well under a
// millisecond, so the wait sleeps in 1 ms steps and spins only the last 2 ms
// in both modes instead of spinning the whole normal-mode frame.
constexpr bool kFrameWaitSleeps = true;
