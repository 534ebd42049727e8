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

// Paces a loop to a target period. Each wait ends at a deadline, and the
// next period starts at that deadline rather than when the wait returned,
// so the few microseconds a wait overshoots never add up over frames.
class FrameTimer
{
public:
    explicit FrameTimer(float periodSeconds) : mTargetSeconds(periodSeconds) {}
    // Takes effect at the next Reset or StartNextPeriod, not in the current wait.
    void SetTargetSeconds(float periodSeconds) { mTargetSeconds = periodSeconds; }
    float GetTargetSeconds() const { return mTargetSeconds; }
    // Starts a period now.
    void Reset();
    // Starts the next period where the last one ended: the deadline moves on
    // by the target period. After a wait that found its deadline already
    // passed (the frame took longer than its period) the period starts now
    // instead: nothing catches up for a late frame.
    void StartNextPeriod();
    // Seconds since the last Reset.
    double GetElapsedSeconds() const { return mTimer.GetElapsedSeconds(); }
    // The end of the current period, on the performance counter.
    uint64_t GetDeadline() const { return mDeadline; }

    // Returns once the current period's deadline has passed. With sleeping
    // allowed it sleeps 1 ms at a time while more than 2 ms remain and spins
    // the rest; without, it spins all of it.
    void WaitForTarget(bool allowSleep);

    // Test seam: counts the 1 ms sleeps taken by WaitForTarget.
    static uint64_t GetSleepCount();

private:
    Timer mTimer;
    float mTargetSeconds;
    uint64_t mDeadline = 0;
    bool mLate = false;
};

// The process-wide stopwatches started at load time.
Timer& GetCollectorBudgetTimer();
Timer& GetScriptTimer();
Timer& GetMemoryReportTimer();
