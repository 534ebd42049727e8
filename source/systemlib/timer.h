#pragma once

#include <cstdint>

// Reads the performance-counter frequency; until it has run every Timer reads 0 s.
void InitializeTimerFrequency();

// The raw performance counter (nanoseconds of CLOCK_MONOTONIC).
uint64_t ReadPerformanceCounter();

// A stopwatch over the performance counter.
class Timer
{
public:
    Timer() { Reset(); }
    void Reset() { mStart = ReadPerformanceCounter(); }
    double GetElapsedSeconds() const;

private:
    uint64_t mStart;
};

// Paces a loop to a target period measured from its last reset.
class FrameTimer
{
public:
    explicit FrameTimer(float periodSeconds) : mTargetSeconds(periodSeconds) {}
    void SetTargetSeconds(float periodSeconds) { mTargetSeconds = periodSeconds; }
    float GetTargetSeconds() const { return mTargetSeconds; }
    void Reset() { mTimer.Reset(); }
    double GetElapsedSeconds() const { return mTimer.GetElapsedSeconds(); }

    // Returns once the period has elapsed since the last reset. With sleeping
    // allowed it sleeps 1 ms at a time while more than 2 ms remain and spins the
    // rest; without, it spins all of it. It does not reset the timer.
    void WaitForTarget(bool allowSleep);

    // Test seam: counts the 1 ms sleeps taken by WaitForTarget.
    static uint64_t GetSleepCount();

private:
    Timer mTimer;
    float mTargetSeconds;
};

// The process-wide stopwatches started at load time.
Timer& GetCollectorBudgetTimer();
Timer& GetScriptTimer();
Timer& GetMemoryReportTimer();
