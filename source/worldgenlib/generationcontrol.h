#pragma once

// What may stop a running generation: the job's cancellation (a reset or a
// quit of the game) and its time limit. The main thread cancels; the worker
// asks, from its script hook and between the steps of native passes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// The limits a generation runs under. The tile-map side is a fixed ceiling
// of the engine; the time limit and the memory ceiling are settings.
struct WorldGenLimits
{
    // The largest tile-map side (width and height) a script may ask for: a
    // 2048 x 2048 map is 8 MB of tiles, and its float maps 16 MB each.
    static constexpr uint32_t kMaxTileMapSide = 2048;
    // Seconds a generation may run, from its start, before it is stopped.
    double timeLimitSeconds = 600.0;
    // Bytes the generation's script state may hold.
    size_t memoryCeilingBytes = size_t(1) << 30;
};

class GenerationControl
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts the time limit now.
    void Arm(double timeLimitSeconds)
    {
        const auto limit = std::chrono::duration<double>(timeLimitSeconds > 0.0 ? timeLimitSeconds : 0.0);
        mDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
        mArmed = true;
    }
    void Cancel() { mCancelled.store(true, std::memory_order_relaxed); }
    bool IsCancelled() const { return mCancelled.load(std::memory_order_relaxed); }
    bool IsPastDeadline() const { return mArmed && Clock::now() > mDeadline; }

    // Null while the generation may go on, else the reason to stop it.
    const char* StopReason() const
    {
        if (IsCancelled())
            return "world generation cancelled";
        if (IsPastDeadline())
            return "world generation stopped: time limit reached";
        return nullptr;
    }

private:
    std::atomic<bool> mCancelled{false};
    // Set before the worker starts and only read afterwards.
    Clock::time_point mDeadline{};
    bool mArmed = false;
};
