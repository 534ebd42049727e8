// User streams and the threads behind them. The suites are named *Threads* so
// the ThreadSanitizer run of tools/test.sh picks them up.

#include "soundlib/sdl/sdlsoundbackend.h"
#include "soundlib/soundbackend.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
// A stream source that counts what it produced, can be held inside its
// callback, and lets a test wait for a number of frames.
struct Source
{
    // Used twice: Desc hands it to the stream, and Read divides by it to turn samples into frames.
    // The two must agree, so a test that overrides the descriptor's channel count cannot rely on
    // mFrames.
    uint32_t mChannels = 2;
    // Guards the fields below, which the stream's thread and the test's threads both touch.
    std::mutex mLock;
    std::condition_variable mChanged;
    uint64_t mFrames = 0;
    int mPositionCalls = 0;
    bool mHold = false;
    bool mInside = false;

    // The whole call runs under mLock except while it is held, so a waiting test sees mFrames
    // change by full blocks.
    static SoundResult Read(void* user, void* data, uint32_t bytes)
    {
        Source* s = static_cast<Source*>(user);
        std::unique_lock<std::mutex> lock(s->mLock);
        s->mInside = true;
        s->mChanged.notify_all();
        // The wait gives up mLock while parked. Otherwise SetHold could not get in to clear the
        // hold, and the callback would never leave.
        s->mChanged.wait(lock, [s] { return !s->mHold; });
        float* samples = static_cast<float*>(data);
        const uint32_t count = bytes / sizeof(float);
        for (uint32_t i = 0; i < count; ++i)
            samples[i] = 0.25f * static_cast<float>((s->mFrames + i / s->mChannels) % 64) / 64.0f;
        // A frame is one sample per channel: 4096 bytes are 1024 floats, which make 512 frames in
        // stereo.
        s->mFrames += count / s->mChannels;
        s->mInside = false;
        s->mChanged.notify_all();
        return SOUND_OK;
    }
    static SoundResult SetPosition(void* user, uint32_t)
    {
        Source* s = static_cast<Source*>(user);
        std::lock_guard<std::mutex> lock(s->mLock);
        ++s->mPositionCalls;
        return SOUND_OK;
    }
    // There is no timeout, so a stream that never asks for data hangs the test here instead of
    // failing it.
    void WaitForFrames(uint64_t frames)
    {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [&] { return mFrames >= frames; });
    }
    // Call this with the hold set. Without it, Read raises and clears mInside in one stretch under
    // the lock, and a waiter never sees it true.
    void WaitInside()
    {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [&] { return mInside; });
    }
    void SetHold(bool hold)
    {
        std::lock_guard<std::mutex> lock(mLock);
        mHold = hold;
        mChanged.notify_all();
    }
    uint64_t Frames()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mFrames;
    }
    // The descriptor carries a bare pointer to this Source, so the Source must outlive the stream
    // made from it. The buffer is a sixteenth of a second: 3000 frames at 48000, 2756 at 44100.
    SoundStreamDesc Desc(uint32_t rate)
    {
        SoundStreamDesc desc;
        desc.mChannels = mChannels;
        desc.mSampleRate = rate;
        desc.mDecodeBufferFrames = rate / 16;
        desc.mRead = &Source::Read;
        desc.mSetPosition = &Source::SetPosition;
        desc.mUser = this;
        return desc;
    }
};

class SoundStreamThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSound = mData.MakeSystem(mBackend);
        // MakeSystem nulls the pointer when Initialize fails, so this also checks that the system
        // started.
        ASSERT_NE(mBackend, nullptr);
    }
    SoundBackend& Events() { return mSound->GetEventSystem(); }

    // Declared before mSound so that it is destroyed after it: the clock, logger and file system
    // outlast the sound system.
    soundtest::SoundFixture mData;
    // Not owned; the back-end belongs to mSound.
    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
};

TEST_F(SoundStreamThreadsTest, TheChannelPositionCountsWhatTheStreamTook)
{
    Source source;
    SoundStreamId stream = 0;
    ASSERT_EQ(Events().CreateStream(source.Desc(44100), stream), SOUND_OK);
    SoundChannelId channel = 0;
    ASSERT_EQ(Events().PlayStream(stream, false, channel), SOUND_OK);
    SoundChannelId second = 0;
    // A stream plays on one channel at a time, so a second play is refused while the first runs.
    EXPECT_EQ(Events().PlayStream(stream, false, second), SOUND_ERR_BUSY);
    source.WaitForFrames(44100 / 4);
    // Stopping first freezes both numbers. With the stream still running, another block could
    // arrive between reading the position and the frame count.
    ASSERT_EQ(Events().StopChannel(channel), SOUND_OK);
    uint32_t position = 0;
    ASSERT_EQ(Events().GetChannelPosition(channel, position), SOUND_OK);
    // Milliseconds, rounded down: 11025 frames at 44100 give 250.
    EXPECT_EQ(position, source.Frames() * 1000 / 44100);
    EXPECT_EQ(source.mPositionCalls, 1);
    bool playing = true;
    EXPECT_EQ(Events().IsChannelPlaying(channel, playing), SOUND_OK);
    EXPECT_FALSE(playing);
    EXPECT_EQ(Events().ReleaseStream(stream), SOUND_OK);
    // Stopping kept the channel's handle usable, as the calls above show; releasing the stream
    // ends it.
    EXPECT_EQ(Events().IsChannelPlaying(channel, playing), SOUND_ERR_INVALID_HANDLE);
}

TEST_F(SoundStreamThreadsTest, APausedStreamTakesNothing)
{
    Source source;
    SoundStreamId stream = 0;
    ASSERT_EQ(Events().CreateStream(source.Desc(48000), stream), SOUND_OK);
    SoundChannelId channel = 0;
    ASSERT_EQ(Events().PlayStream(stream, true, channel), SOUND_OK);
    // A value other than zero, so the check below proves that the call wrote its answer.
    uint32_t position = 99;
    ASSERT_EQ(Events().GetChannelPosition(channel, position), SOUND_OK);
    EXPECT_EQ(position, 0u);
    // Released before the count is read, so no late callback can slip in after the check.
    ASSERT_EQ(Events().ReleaseStream(stream), SOUND_OK);
    EXPECT_EQ(source.Frames(), 0u);
}

TEST_F(SoundStreamThreadsTest, AStallingCallbackBlocksOnlyStopWhichWaitsForItToLeave)
{
    Source source;
    // Set before the stream plays, so that the very first callback parks.
    source.SetHold(true);
    SoundStreamId stream = 0;
    ASSERT_EQ(Events().CreateStream(source.Desc(48000), stream), SOUND_OK);
    SoundChannelId channel = 0;
    ASSERT_EQ(Events().PlayStream(stream, false, channel), SOUND_OK);
    source.WaitInside();
    // The main thread's calls return while the callback is held.
    mSound->Update();
    uint32_t position = 0;
    EXPECT_EQ(Events().GetChannelPosition(channel, position), SOUND_OK);
    EXPECT_EQ(Events().SetChannelVolume(channel, 0.5f), SOUND_OK);
    EXPECT_EQ(Events().SetChannelPaused(channel, true), SOUND_OK);
    EXPECT_EQ(Events().SetChannelPaused(channel, false), SOUND_OK);
    bool playing = false;
    EXPECT_EQ(Events().IsChannelPlaying(channel, playing), SOUND_OK);
    EXPECT_TRUE(playing);

    // Starts true so that the check fails unless the stopper thread has stored its own answer.
    std::atomic<bool> insideWhenStopped{true};
    // Stopping needs its own thread: it waits for the callback, which stays inside until this
    // thread clears the hold. Whichever of the two gets there first, the callback must be out once
    // StopChannel returns.
    std::thread stopper([&] {
        Events().StopChannel(channel);
        std::lock_guard<std::mutex> lock(source.mLock);
        insideWhenStopped = source.mInside;
    });
    source.SetHold(false);
    stopper.join();
    EXPECT_FALSE(insideWhenStopped.load());
    EXPECT_EQ(Events().ReleaseStream(stream), SOUND_OK);
}

TEST_F(SoundStreamThreadsTest, StreamsAreRefusedOutsideTheirLimits)
{
    Source source;
    // Each row breaks one rule and keeps the others: no channels, too many, a rate too low, a rate
    // too high, and no read callback.
    const struct
    {
        uint32_t channels, rate;
        bool read;
    } cases[] = {{0, 48000, true}, {9, 48000, true}, {2, 4000, true}, {2, 400000, true}, {2, 48000, false}};
    for (const auto& c : cases)
    {
        SoundStreamDesc desc = source.Desc(c.rate);
        desc.mChannels = c.channels;
        if (!c.read)
            desc.mRead = nullptr;
        // Not zero, so the check below shows that a refused call resets the id.
        SoundStreamId stream = 5;
        EXPECT_EQ(Events().CreateStream(desc, stream), SOUND_ERR_INVALID_PARAM) << c.channels << " " << c.rate;
        EXPECT_EQ(stream, 0u);
    }
}

// The SDL output on the disk driver: the device thread mixes while the main
// thread starts and stops events and streams.
TEST(SoundThreadsTest, EventsAndStreamsStartAndStopWhileTheDeviceAndStreamThreadsRun)
{
    soundtest::SoundFixture data;
    ASSERT_TRUE(soundtest::MakeTone(data.DataPath("sound/tone.ogg"), 440, 0.3, 44100, 2));
    data.Write("sound/t.fev", "wildlorn-sound 1\ncategory set_sfx\n"
                              "event t/loop category=set_sfx audio=tone.ogg loop=true min_distance=1 max_distance=9\n"
                              "event t/once category=set_sfx audio=tone.ogg\n");
    // Set before the system starts, since SDL picks its driver when audio is opened. The disk
    // driver writes the mix to a file and needs no sound hardware; the short delay makes the
    // device thread ask for blocks quickly.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (data.mTemp / "mix.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    auto sdl = std::make_unique<SdlSoundBackend>();
    SdlSoundBackend* backend = sdl.get();
    std::vector<std::unique_ptr<SoundBackend>> one;
    one.push_back(std::move(sdl));
    EventSoundSystem sound(std::move(one));
    ASSERT_TRUE(sound.Initialize("sound/"));
    SoundProject* project = sound.LoadProject("sound/t.fev");
    ASSERT_NE(project, nullptr);
    SoundBackend& events = sound.GetEventSystem();
    // Three sources take turns, so each is used again three rounds later and its frame count
    // carries on from before.
    Source sources[3];
    for (int round = 0; round < 40; ++round)
    {
        SoundEventId loop = 0, once = 0;
        ASSERT_EQ(events.GetEvent("t/loop", loop), SOUND_OK);
        ASSERT_EQ(events.GetEvent("t/once", once), SOUND_OK);
        const float position[3] = {static_cast<float>(round % 7) - 3.0f, 0.0f, 2.0f};
        events.SetEventPosition(loop, position);
        events.StartEvent(loop);
        events.StartEvent(once);
        sound.SetLowPassFilter("set_sfx", 500.0f + round * 100.0f);
        sound.SetCategoryVolume("set_sfx", (round % 10) / 10.0f);
        sound.SetListener(0, 0, 0, 0, 0, 1, 0, 1, 0);
        Source& source = sources[round % 3];
        SoundStreamId stream = 0;
        SoundChannelId channel = 0;
        ASSERT_EQ(events.CreateStream(source.Desc(round % 2 ? 44100 : 48000), stream), SOUND_OK);
        ASSERT_EQ(events.PlayStream(stream, false, channel), SOUND_OK);
        // Taken once everything has started, so the 2048 frames counted below are mixed with the
        // events and the stream in place.
        const uint64_t mixed = backend->GetFramesMixed();
        // Relative to the current count, because a source used in an earlier round already has
        // frames.
        source.WaitForFrames(source.Frames() + 1);
        // Wait for a block the device mixed with all of it in place.
        while (backend->GetFramesMixed() < mixed + 2048)
            std::this_thread::yield();
        sound.Update();
        uint32_t position_ms = 0;
        events.GetChannelPosition(channel, position_ms);
        // Even rounds release the stream while it is paused, odd rounds while it runs.
        events.SetChannelPaused(channel, round % 2 == 0);
        if (round % 4 == 0)
            sound.ClearAllDSP();
        // Must happen in the same round, since the source is handed to a new stream later and is
        // destroyed before the sound system.
        events.ReleaseStream(stream);
        events.StopEvent(loop, true);
        events.ReleaseEvent(loop);
        // Every fifth round the one-shot event is stopped by this call before its handle is
        // released; in the others it is released as it is.
        if (round % 5 == 0)
            sound.StopAllEvents();
        events.ReleaseEvent(once);
    }
    sound.UnloadProject(project);
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // disk driver.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}
} // namespace
