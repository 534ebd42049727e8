#pragma once

#include "systemlib/polymorphicbase.h"

#include <atomic>
#include <cstdint>
#include <string>

// Base of every worker thread of the engine's own code. A body runs in Main
// and must call Stop before it returns; owners Stop and Join it before
// destroying it.
class Thread : public PolymorphicBase
{
public:
    // priorityClass 0, 1 or 2; the second argument is unused. The priority is
    // kept but not applied: every thread runs at the normal priority.
    Thread(const char* name, int32_t unused, int32_t priorityClass);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the OS thread; does nothing when already running.
    void Start();
    // Clears the running flag and calls OnStop when it was set.
    void Stop();
    // Stops when still running, waits for the OS thread, calls OnJoin, releases the handle.
    int Join();
    // Stops when running, and waits for and releases a live thread, also one
    // whose body already stopped itself.
    void StopAndJoin();

    bool IsRunning() const { return mRunning.load(); }
    bool HasHandle() const { return mHasHandle; }
    const std::string& GetName() const { return mName; }
    int32_t GetPriority() const { return mPriority; }

    static void Sleep(uint32_t milliseconds);

protected:
    virtual void Main() = 0;
    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual void OnJoin() {}

private:
    static void* ThreadEntry(void* object);
    void WaitAndRelease();

    std::atomic<bool> mRunning{false};
    int32_t mPriority;
    uint64_t mHandle = 0; // the platform's thread id
    bool mHasHandle = false;
    std::string mName;
};

// Names the calling OS thread (cut to the 15 bytes Linux allows).
void SetThreadName(const char* name);
// The calling thread's number as the system reports it (unique while it runs).
uint32_t GetCurrentThreadNumber();
// Makes the calling thread give way to the others of the process when the
// machine is busy (background work that must not slow the frames).
void LowerCurrentThreadPriority();
