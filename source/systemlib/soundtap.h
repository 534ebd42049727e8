#pragma once

// The game's mixed sound as a second listener hears it: the sound back-end
// writes each block it hands to the device, a reader (the stream encoder)
// takes it on its own thread. One writer and one reader; the writer never
// waits: with no reader attached nothing is kept, and what does not fit in
// the ring is dropped. Samples are 16-bit, interleaved stereo. Other
// sources of a stream's sound (the microphone) keep a ring of their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class SoundTap
{
public:
    // The process's one tap of the game's mix.
    static SoundTap& Get();
    SoundTap();
    SoundTap(const SoundTap&) = delete;
    SoundTap& operator=(const SoundTap&) = delete;

    // Writer side: the block just mixed, frames of `channels` (1 or 2)
    // samples at `rate` Hz. Mono is written to both sides.
    void Write(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate);

    // Reader side. Attach empties the ring and starts keeping blocks; the
    // rate reads 0 until a block has been written since.
    void Attach();
    void Detach();
    bool IsAttached() const { return mAttached.load(std::memory_order_acquire); }
    uint32_t GetRate() const { return mRate.load(std::memory_order_acquire); }
    size_t GetAvailableFrames() const;
    // Up to maxFrames stereo frames into out; answers the frames taken.
    size_t Read(int16_t* out, size_t maxFrames);

    static constexpr size_t kCapacityFrames = 1 << 16; // about 1.4 s at 48 kHz

private:
    std::unique_ptr<int16_t[]> mRing;
    std::atomic<bool> mAttached{false};
    std::atomic<uint32_t> mRate{0};
    std::atomic<uint64_t> mWritten{0}; // frames ever written
    std::atomic<uint64_t> mRead{0};    // frames ever read
};
