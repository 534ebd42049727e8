/*
 * Passes sound frames between two threads through a ring without a lock. mWritten and mRead only
 * count up: their difference is the number of frames waiting, and each count modulo the capacity
 * is a place in the ring. Write copies samples before it raises mWritten, and Read copies them out
 * before it raises mRead, so neither side uses a place too early.
 */
#include "systemlib/soundtap.h"

#include <algorithm>

SoundTap& SoundTap::Get()
{
    static SoundTap tap;
    return tap;
}

SoundTap::SoundTap() : mRing(new int16_t[kCapacityFrames * 2]()) {}

void SoundTap::Write(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate)
{
    if (!mAttached.load(std::memory_order_acquire) || (channels != 1 && channels != 2))
        return;
    if (mRate.load(std::memory_order_relaxed) != rate)
        mRate.store(rate, std::memory_order_release);
    const uint64_t written = mWritten.load(std::memory_order_relaxed);
    const uint64_t read = mRead.load(std::memory_order_acquire);
    // With 65536 frames waiting the room is 0 and the whole block is dropped.
    const size_t room = kCapacityFrames - static_cast<size_t>(written - read);
    const size_t count = std::min<size_t>(frames, room);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t at = static_cast<size_t>((written + i) % kCapacityFrames) * 2;
        mRing[at] = samples[i * channels];
        // For one channel this index is i again, so both sides get the same sample; for two it is
        // 2i + 1.
        mRing[at + 1] = samples[i * channels + channels - 1];
    }
    mWritten.store(written + count, std::memory_order_release);
}

void SoundTap::Attach()
{
    mRate.store(0, std::memory_order_release);
    // Skips whatever an earlier reader left behind.
    mRead.store(mWritten.load(std::memory_order_acquire), std::memory_order_release);
    mAttached.store(true, std::memory_order_release);
}

void SoundTap::Detach()
{
    mAttached.store(false, std::memory_order_release);
}

size_t SoundTap::GetAvailableFrames() const
{
    return static_cast<size_t>(mWritten.load(std::memory_order_acquire) - mRead.load(std::memory_order_relaxed));
}

size_t SoundTap::Read(int16_t* out, size_t maxFrames)
{
    const uint64_t read = mRead.load(std::memory_order_relaxed);
    const size_t count = std::min(maxFrames, GetAvailableFrames());
    for (size_t i = 0; i < count; ++i)
    {
        const size_t at = static_cast<size_t>((read + i) % kCapacityFrames) * 2;
        out[i * 2] = mRing[at];
        out[i * 2 + 1] = mRing[at + 1];
    }
    mRead.store(read + count, std::memory_order_release);
    return count;
}
