/*
 * Feeds a RenderBuffer with fake commands and checks when they run, in what order, and when they
 * are deleted. Each command writes its name to a vector owned by the test, so the trace is the
 * record of what ran, and a static count of live commands shows whether the buffer deleted them.
 * Commands are queued first; a frame then closes the write list, acquires it for reading, executes
 * it and releases it. Error messages end up in the recording renderer, so failures can be compared
 * as text.
 */
#include "renderlib/renderbuffer.h"
#include "renderlib/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class RecordingRenderer : public Renderer
{
public:
    void ShowError(const char* title, const char* text) override
    {
        mErrors.push_back(std::string(title) + ": " + text);
    }
    std::vector<std::string> mErrors;
};

// Appends its name to a trace when run; fails when told to.
class TraceCommand : public RenderBufferCommand
{
public:
    // Holds the trace by reference, so the vector must outlive the command; the tests declare it
    // before the buffer for that reason.
    TraceCommand(std::vector<std::string>& trace, std::string name, bool ok = true, const void* uses = nullptr)
        : mTrace(trace), mName(std::move(name)), mOk(ok), mUses(uses)
    {
        ++sLive;
    }
    ~TraceCommand() override { --sLive; }
    bool Execute(Renderer&) override
    {
        // Recorded before the result is returned, so a failing command still shows up in the
        // trace.
        mTrace.push_back(mName);
        return mOk;
    }
    const char* GetName() const override { return mName.c_str(); }
    bool Uses(const void* resource) const override { return resource == mUses; }
    // Shared by all tests in the process: a command leaked by one test would upset the counts of
    // those after it.
    static int sLive;

private:
    std::vector<std::string>& mTrace;
    std::string mName;
    bool mOk;
    const void* mUses;
};
int TraceCommand::sLive = 0;

// One frame as the renderer runs it: close, acquire, execute, then release.
bool Frame(RenderBuffer& buffer, Renderer& renderer)
{
    buffer.CloseWriteList();
    buffer.AcquireReadList();
    const bool ok = buffer.Execute(renderer);
    // Released even when Execute failed, so that the list can come round again in a later frame.
    buffer.ReleaseReadList();
    return ok;
}

TEST(RenderBuffer, CommandsRunAtTheNextFrameInTheOrderQueued)
{
    RecordingRenderer renderer;
    std::vector<std::string> trace;
    {
        RenderBuffer buffer(4);
        EXPECT_TRUE(Frame(buffer, renderer)) << "a frame with nothing queued succeeds";
        buffer.AddCommand(new TraceCommand(trace, "a"));
        buffer.AddCommand(new TraceCommand(trace, "b"));
        EXPECT_EQ(buffer.GetNumQueued(), 2u);
        EXPECT_TRUE(trace.empty());
        EXPECT_TRUE(Frame(buffer, renderer));
        EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(TraceCommand::sLive, 0) << "run commands are deleted";
        // Both lists come round again: many frames never wait or lose a command.
        for (int frame = 0; frame < 5; ++frame)
        {
            buffer.AddCommand(new TraceCommand(trace, std::to_string(frame)));
            EXPECT_TRUE(Frame(buffer, renderer));
        }
        // Two commands from the first batch plus one from each of the five frames.
        EXPECT_EQ(trace.size(), 7u);
        EXPECT_EQ(trace.back(), "4");
    }
    EXPECT_TRUE(renderer.mErrors.empty());
}

TEST(RenderBuffer, AFailedCommandStopsItsListAndTheNextFrameRunsAfresh)
{
    RecordingRenderer renderer;
    std::vector<std::string> trace;
    RenderBuffer buffer(4);
    buffer.AddCommand(new TraceCommand(trace, "first"));
    buffer.AddCommand(new TraceCommand(trace, "Broken", false));
    buffer.AddCommand(new TraceCommand(trace, "after"));
    EXPECT_FALSE(Frame(buffer, renderer));
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "Broken"}));
    EXPECT_EQ(renderer.mErrors,
              (std::vector<std::string>{"Graphics Error: Error processing render buffer command Broken"}));
    // "after" never ran, yet it must be deleted with the other two.
    EXPECT_EQ(TraceCommand::sLive, 0) << "the failed list's commands are not run again";
    buffer.AddCommand(new TraceCommand(trace, "next"));
    EXPECT_TRUE(Frame(buffer, renderer));
    EXPECT_EQ(trace.back(), "next");
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(Frame(buffer, renderer));
    // "first", "Broken" and "next": the empty frames added nothing, so neither list still holds an
    // old command.
    EXPECT_EQ(trace.size(), 3u);
}

TEST(RenderBuffer, CommandsOfADestroyedResourceAreDropped)
{
    RecordingRenderer renderer;
    std::vector<std::string> trace;
    // Only the addresses matter; they serve as the identities that Uses compares.
    int resourceA = 0, resourceB = 0;
    RenderBuffer buffer(4);
    buffer.AddCommand(new TraceCommand(trace, "a1", true, &resourceA));
    buffer.AddCommand(new TraceCommand(trace, "b", true, &resourceB));
    buffer.AddCommand(new TraceCommand(trace, "a2", true, &resourceA));
    buffer.DropCommandsFor(&resourceA);
    // Both commands for A are deleted by the drop itself, before a frame runs, and the one for B
    // stays between them.
    EXPECT_EQ(TraceCommand::sLive, 1);
    EXPECT_TRUE(Frame(buffer, renderer));
    EXPECT_EQ(trace, (std::vector<std::string>{"b"}));
}

TEST(RenderBuffer, CommandsLeftQueuedAreDeletedWithTheBuffer)
{
    std::vector<std::string> trace;
    {
        RenderBuffer buffer(0);
        buffer.AddCommand(new TraceCommand(trace, "a"));
        // Puts "a" in the closed list and leaves "b" in the one open for writing, so the
        // destructor has to empty both, without running anything.
        buffer.CloseWriteList();
        buffer.AddCommand(new TraceCommand(trace, "b"));
    }
    EXPECT_EQ(TraceCommand::sLive, 0);
    EXPECT_TRUE(trace.empty());
}
} // namespace
