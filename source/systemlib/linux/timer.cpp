#include "systemlib/timer.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<double> sSecondsPerTick{0.0};
std::atomic<uint64_t> sSleepCount{0};

void SleepOneMillisecond()
{
    timespec request{0, 1000000};
    while (nanosleep(&request, &request) != 0)
    {
    }
}
} // namespace

void InitializeTimerFrequency()
{
    // CLOCK_MONOTONIC counts nanoseconds.
    sSecondsPerTick.store(1e-9);
}

uint64_t ReadPerformanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

double Timer::GetElapsedSeconds() const
{
    return static_cast<double>(ReadPerformanceCounter() - mStart) * sSecondsPerTick.load(std::memory_order_relaxed);
}

void FrameTimer::WaitForTarget(bool allowSleep)
{
    float remaining;
    do
    {
        remaining = mTargetSeconds - static_cast<float>(mTimer.GetElapsedSeconds());
        if (remaining > 0.002f && allowSleep)
        {
            SleepOneMillisecond();
            sSleepCount.fetch_add(1, std::memory_order_relaxed);
        }
    } while (remaining > 0.0f);
}

uint64_t FrameTimer::GetSleepCount()
{
    return sSleepCount.load();
}

Timer& GetCollectorBudgetTimer()
{
    static Timer sTimer;
    return sTimer;
}

Timer& GetScriptTimer()
{
    static Timer sTimer;
    return sTimer;
}

Timer& GetMemoryReportTimer()
{
    static Timer sTimer;
    return sTimer;
}

namespace
{
// The three stopwatches start at load time, not at first use.
[[maybe_unused]] const bool sTimersStarted = (GetCollectorBudgetTimer(), GetScriptTimer(), GetMemoryReportTimer(), true);
} // namespace
