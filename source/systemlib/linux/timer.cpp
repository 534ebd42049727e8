/*
 * Stopwatches and frame pacing on the monotonic nanosecond clock. A FrameTimer holds an absolute
 * deadline: WaitForTarget waits for it and records lateness, and StartNextPeriod uses that record
 * to place the next one.
 */
#include "systemlib/timer.h"

#include <atomic>
#include <ctime>

namespace
{
// Zero until InitializeTimerFrequency runs; elapsed seconds read as 0 before that.
std::atomic<double> sSecondsPerTick{0.0};
std::atomic<uint64_t> sSleepCount{0};

void SleepOneMillisecond()
{
    timespec request{0, 1000000};
    while (nanosleep(&request, &request) != 0)
    {
    }
}

// The performance counter counts nanoseconds.
uint64_t PeriodTicks(float seconds)
{
    // Rounds to the nearest tick: 0.25 s gives 250000000. A zero or negative target gives 0.
    return seconds > 0.0f ? static_cast<uint64_t>(static_cast<double>(seconds) * 1e9 + 0.5) : 0;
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

void FrameTimer::Reset()
{
    mTimer.Reset();
    mDeadline = ReadPerformanceCounter() + PeriodTicks(mTargetSeconds);
    mLate = false;
}

void FrameTimer::StartNextPeriod()
{
    const uint64_t period = PeriodTicks(mTargetSeconds);
    // On time, the next deadline counts from the old one, so small wake-up delays do not add up.
    // When late it counts from now, so the lost time is not chased with shortened periods.
    mDeadline = mLate ? ReadPerformanceCounter() + period : mDeadline + period;
    mLate = false;
}

void FrameTimer::WaitForTarget(bool allowSleep)
{
    uint64_t now = ReadPerformanceCounter();
    // Lateness is judged on entry; overshooting during the wait below does not count.
    mLate = now >= mDeadline;
    while (now < mDeadline)
    {
        // A sleep can overrun, so the last 2 ms are spent polling the clock.
        if (allowSleep && mDeadline - now > 2000000)
        {
            SleepOneMillisecond();
            sSleepCount.fetch_add(1, std::memory_order_relaxed);
        }
        now = ReadPerformanceCounter();
    }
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
[[maybe_unused]] const bool sTimersStarted =
    (GetCollectorBudgetTimer(), GetScriptTimer(), GetMemoryReportTimer(), true);
} // namespace
