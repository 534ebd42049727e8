/*
 * Pumps samples from a callback to a sink on a worker thread. Play starts Run, which waits while
 * paused or while the sink lacks room for a whole chunk, then reads one chunk and delivers it.
 * mQuit and mPaused carry control to that thread, while mStarted and mStopped make the stream
 * one-shot: Play succeeds at most once.
 */
#include "soundlib/userstream.h"

#include "systemlib/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

UserStream::UserStream(const SoundStreamDesc& desc, std::unique_ptr<StreamSink> sink)
    : mDesc(desc), mSink(std::move(sink))
{
    mChunkFrames = std::clamp(desc.mDecodeBufferFrames, 64u, desc.mSampleRate);
    // With 1024 frames and two channels this holds 2048 floats, so each read asks for 8192 bytes.
    mBuffer.resize(static_cast<size_t>(mChunkFrames) * desc.mChannels);
}

UserStream::~UserStream()
{
    Stop();
}

bool UserStream::Play(bool paused)
{
    if (mStarted)
        return false;
    mStarted = true;
    mPaused = paused;
    mSink->SetPaused(paused);
    mThread = std::thread([this] { Run(); });
    return true;
}

void UserStream::SetPaused(bool paused)
{
    if (!IsPlaying())
        return;
    mSink->SetPaused(paused);
    {
        // Changing the flag under the lock keeps Run from testing it and then sleeping through the
        // notify.
        std::lock_guard<std::mutex> lock(mWakeLock);
        mPaused = paused;
    }
    mWake.notify_one();
}

uint32_t UserStream::GetPositionMs() const
{
    // Multiplying first keeps the fraction: 24000 frames at 48000 Hz give 500, not 0.
    return static_cast<uint32_t>(mSink->FramesPlayed() * 1000 / mDesc.mSampleRate);
}

void UserStream::Stop()
{
    // The destructor comes here again after an explicit Stop, and a second join would throw.
    if (mStopped)
        return;
    if (mStarted)
    {
        {
            std::lock_guard<std::mutex> lock(mWakeLock);
            mQuit = true;
        }
        mWake.notify_one();
        mThread.join();
    }
    // A stream stopped before it played never plays.
    mStarted = true;
    mStopped = true;
    mSink->Detach();
}

void UserStream::Run()
{
    SetThreadName("SoundStream");
    if (mDesc.mSetPosition)
        mDesc.mSetPosition(mDesc.mUser, 0);
    const uint32_t bytes = static_cast<uint32_t>(mBuffer.size() * sizeof(float));
    while (!mQuit.load())
    {
        if (mPaused.load())
        {
            std::unique_lock<std::mutex> lock(mWakeLock);
            mWake.wait(lock, [this] { return mQuit.load() || !mPaused.load(); });
            continue;
        }
        if (mSink->FramesWanted() < mChunkFrames)
        {
            // The sink is full (or its clock is not yet due): look again soon.
            std::unique_lock<std::mutex> lock(mWakeLock);
            mWake.wait_for(lock, std::chrono::milliseconds(2), [this] { return mQuit.load() || mPaused.load(); });
            continue;
        }
        // A failed read is heard as silence rather than as stale samples.
        if (mDesc.mRead(mDesc.mUser, mBuffer.data(), bytes) != SOUND_OK)
            memset(mBuffer.data(), 0, bytes);
        mSink->Deliver(mBuffer.data(), mChunkFrames);
    }
}
