#include "systemlib/semaphore.h"
#include "systemlib/thread.h"
#include "systemlib/timer.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// A body that waits on a semaphore until stopped.
class WaitingThread : public Thread
{
public:
    WaitingThread() : Thread("WindowsInputManager", 2, 2) {}
    std::atomic<int> mStarts{0}, mStops{0}, mJoins{0};
    std::atomic<bool> mBodyRan{false};
    std::string mSeenName;
    Semaphore mWake;

protected:
    void Main() override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        mSeenName = name;
        mBodyRan = true;
        while (IsRunning())
            mWake.Wait();
    }
    void OnStart() override { ++mStarts; }
    void OnStop() override
    {
        ++mStops;
        mWake.Signal();
    }
    void OnJoin() override { ++mJoins; }
};

// A body that does its work and stops itself.
class SelfStoppingThread : public Thread
{
public:
    SelfStoppingThread() : Thread("WorldSim", 0, 1) {}
    std::atomic<bool> mFinished{false};
    std::atomic<int> mJoins{0};

protected:
    void Main() override
    {
        Sleep(20);
        mFinished = true;
        Stop();
    }
    void OnJoin() override { ++mJoins; }
};

class ForgetfulThread : public Thread
{
public:
    ForgetfulThread() : Thread("BugReport", 0, 1) {}

protected:
    void Main() override {}
};
} // namespace

TEST(ThreadTest, StartStopJoinLifecycle)
{
    WaitingThread thread;
    thread.Start();
    thread.Start(); // already running: nothing happens
    EXPECT_EQ(thread.mStarts, 1);
    EXPECT_TRUE(thread.IsRunning());
    while (!thread.mBodyRan)
        Thread::Sleep(1);
    EXPECT_EQ(thread.mSeenName, "WindowsInputMan"); // cut to 15 bytes
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.HasHandle());
    EXPECT_EQ(thread.mStops, 1);
    EXPECT_EQ(thread.mJoins, 1);

    // A joined thread may be started again.
    thread.Start();
    thread.StopAndJoin();
    EXPECT_EQ(thread.mStarts, 2);
    EXPECT_EQ(thread.mJoins, 2);
}

TEST(ThreadTest, JoinOfANeverStartedThreadCallsOnJoinOnly)
{
    WaitingThread thread;
    thread.Join();
    EXPECT_EQ(thread.mJoins, 1);
    EXPECT_EQ(thread.mStops, 0);
    EXPECT_FALSE(thread.HasHandle());
}

TEST(ThreadTest, StopAndJoinWaitsForABodyThatStoppedItself)
{
    SelfStoppingThread thread;
    thread.Start();
    while (thread.IsRunning())
        Thread::Sleep(1);
    thread.StopAndJoin();
    EXPECT_TRUE(thread.mFinished);
    EXPECT_FALSE(thread.HasHandle());
    EXPECT_EQ(thread.mJoins, 1);
    // Destroying it now is safe: the handle is gone and the body has ended.
}

TEST(ThreadDeathTest, BodyReturningWithoutStopAsserts)
{
    EXPECT_DEATH(
        {
            ForgetfulThread thread;
            thread.Start();
            // The body's end stops the process; Join would stop the thread
            // first and hide the fault, so the test waits for that end only.
            Semaphore never;
            never.Wait();
        },
        "Assert failure 'thread->mRunning == false'");
}

TEST(SemaphoreTest, TwoSignalsLetTwoWaitsThrough)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_EQ(semaphore.GetPendingCount(), 2);
    semaphore.Wait();
    semaphore.Wait();
    EXPECT_EQ(semaphore.GetPendingCount(), 0);
}

TEST(SemaphoreTest, ProducerAndConsumerThreadsCountEveryItem)
{
    Semaphore items;
    std::atomic<int> consumed{0};
    constexpr int kItems = 5000;
    std::thread consumer([&] {
        for (int i = 0; i < kItems; ++i)
        {
            items.Wait();
            ++consumed;
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i)
            items.Signal();
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(consumed, kItems);
    EXPECT_EQ(items.GetPendingCount(), 0);
}

TEST(TimerDeathTest, ReadsZeroBeforeTheFrequencyIsKnown)
{
    // Run in a child: the frequency is process-wide.
    EXPECT_EXIT(
        {
            Timer timer;
            Thread::Sleep(2);
            const bool zero = timer.GetElapsedSeconds() == 0.0;
            InitializeTimerFrequency();
            const bool moving = timer.GetElapsedSeconds() > 0.0;
            _exit(zero && moving ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FrameTimerTest, SleepsOnlyWhenAllowedAndUntilTwoMillisecondsRemain)
{
    InitializeTimerFrequency();
    FrameTimer timer(0.010f);

    uint64_t before = FrameTimer::GetSleepCount();
    timer.Reset();
    timer.WaitForTarget(false);
    EXPECT_GE(timer.GetElapsedSeconds(), 0.010);
    EXPECT_EQ(FrameTimer::GetSleepCount(), before);

    before = FrameTimer::GetSleepCount();
    timer.Reset();
    timer.WaitForTarget(true);
    EXPECT_GE(timer.GetElapsedSeconds(), 0.010);
    const uint64_t sleeps = FrameTimer::GetSleepCount() - before;
    EXPECT_GE(sleeps, 1u);
    EXPECT_LE(sleeps, 8u); // 1 ms steps while more than 2 ms of the 10 remain
}

TEST(FrameTimerTest, EachPeriodStartsAtTheLastDeadlineSoWaitsNeverDrift)
{
    // Periods long enough that the frames below are never late, and exact in
    // binary (1/32 s and 1/64 s).
    InitializeTimerFrequency();
    FrameTimer timer(0.03125f);
    timer.Reset();
    uint64_t deadline = timer.GetDeadline();
    for (int frame = 0; frame < 2; ++frame)
    {
        timer.WaitForTarget(true);
        EXPECT_GE(ReadPerformanceCounter(), deadline);
        // However far past its deadline the wait returned, the next period
        // starts at the deadline.
        timer.StartNextPeriod();
        EXPECT_EQ(timer.GetDeadline(), deadline + 31250000u);
        deadline = timer.GetDeadline();
    }
    // A new period length applies from the next period, not to the current one.
    timer.SetTargetSeconds(0.015625f);
    EXPECT_EQ(timer.GetDeadline(), deadline);
    timer.WaitForTarget(true);
    timer.StartNextPeriod();
    EXPECT_EQ(timer.GetDeadline(), deadline + 15625000u);
}

TEST(FrameTimerTest, ALateFrameStartsTheNextPeriodNowWithoutCatchingUp)
{
    InitializeTimerFrequency();
    FrameTimer timer(0.001953125f); // 1/512 s
    timer.Reset();
    const uint64_t deadline = timer.GetDeadline();
    // The frame's work runs past its deadline and past the one after.
    while (ReadPerformanceCounter() < deadline + 2 * 1953125u)
    {
    }
    const uint64_t before = ReadPerformanceCounter();
    timer.WaitForTarget(false);
    timer.StartNextPeriod();
    const uint64_t after = ReadPerformanceCounter();
    EXPECT_GE(timer.GetDeadline(), before + 1953125u);
    EXPECT_LE(timer.GetDeadline(), after + 1953125u);
}
