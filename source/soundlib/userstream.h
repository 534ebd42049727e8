#pragma once

// A user stream played on a thread of its own: the thread asks the stream's
// read callback for samples as fast as its sink takes them. The main thread
// never waits for the callback, except in Stop, which returns only once the
// thread has left the callback for good.

#include "soundlib/soundtypes.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Where a stream's samples go: an output's buffer, or only a clock.
class StreamSink
{
public:
    virtual ~StreamSink() = default;
    // Stream thread: how many frames the sink takes now.
    virtual uint32_t FramesWanted() = 0;
    // Stream thread: frames of interleaved samples, at most FramesWanted.
    virtual void Deliver(const float* samples, uint32_t frames) = 0;
    // Any thread: the frames taken from the stream so far (heard, for an output).
    virtual uint64_t FramesPlayed() const = 0;
    // Main thread.
    virtual void SetPaused(bool paused) = 0;
    virtual void SetVolume(float volume) {}
    // Main thread, once the stream thread has ended: the sink leaves its output.
    virtual void Detach() {}
};

class UserStream
{
public:
    UserStream(const SoundStreamDesc& desc, std::unique_ptr<StreamSink> sink);
    ~UserStream();
    UserStream(const UserStream&) = delete;
    UserStream& operator=(const UserStream&) = delete;

    // Starts the thread; false when it already ran.
    bool Play(bool paused);
    void SetPaused(bool paused);
    void SetVolume(float volume) { mSink->SetVolume(volume); }
    // The position in milliseconds: what the sink took.
    uint32_t GetPositionMs() const;
    bool IsPlaying() const { return mStarted && !mStopped; }
    bool HasPlayed() const { return mStarted; }
    // Ends the thread (waiting while it is inside the callback) and detaches the sink.
    void Stop();

    // Frames asked of each read: the desc's decode buffer, within [64, rate].
    uint32_t GetChunkFrames() const { return mChunkFrames; }

private:
    void Run();

    SoundStreamDesc mDesc;
    std::unique_ptr<StreamSink> mSink;
    uint32_t mChunkFrames;
    std::vector<float> mBuffer;
    std::thread mThread;
    std::mutex mWakeLock;
    std::condition_variable mWake;
    std::atomic<bool> mQuit{false};
    std::atomic<bool> mPaused{false};
    bool mStarted = false;
    bool mStopped = false;
};
