#pragma once

#include "systemlib/polymorphicbase.h"
#include "systemlib/timer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One begin or end of a named scope.
struct ProfileEvent
{
    std::string mName;
    uint32_t mThreadId = 0;
    int64_t mTimestamp = 0; // microseconds since the last start
    char mPhase = 'B';      // 'B' begin, 'E' end
    const char* mSourceFile = "";
    uint32_t mSourceLine = 0;
};

// Fills out with key, value, key, value... for the trace's metadata.
using ProfilerMetadataCallback = void (*)(void* context, std::vector<std::string>& out);
// Installs the metadata callback (null removes it); it outlives any profiler.
void SetProfilerMetadataCallback(ProfilerMetadataCallback callback, void* context);

// The frame profiler of the process: records nested named scopes on every
// thread while recording is on and writes them as a trace-event JSON file
// ("profile.json", then "profile_001.json"... when a long recording rotates)
// in the user data folder.
class Profiler : public PolymorphicBase
{
public:
    static constexpr uint32_t kStackDepth = 8;
    static constexpr uint32_t kRotateEventCount = 15360;
    // Metadata values longer than this are written as their compressed text envelope.
    static constexpr size_t kLongMetadataValue = 10000;

    // Clears sProfiler and measures the start profile index; not recording.
    Profiler();
    // Writes the file when still recording; clears sProfiler if it is this one.
    ~Profiler() override;
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Milliseconds that 2,097,152 increments of a counter take: a speed figure.
    float MeasureProfileIndex();

    // Opens a scope on the calling thread. Nothing when not recording; a scope
    // deeper than kStackDepth is refused and its matching EndEvent ignored.
    void BeginEvent(const char* name, const char* sourceFile, uint32_t line)
    {
        if (mRecording.load(std::memory_order_relaxed))
            RecordBegin(name, sourceFile, line);
    }
    // Closes the innermost open scope of the calling thread; may rotate the file
    // when the main thread closes its outermost scope.
    void EndEvent()
    {
        if (mRecording.load(std::memory_order_relaxed))
            RecordEnd();
    }

    // Clears every thread's events and starts recording, into the next numbered
    // file when nextFile is set, else into "profile.json". The caller becomes
    // the main thread.
    void Start(bool nextFile);
    // Writes the current file and goes on recording into the next one.
    void Rotate();
    // Starts recording (logging "ProfileIndex:%.2f"), or stops and writes the file.
    void Toggle();
    // Writes the trace of the current file index; nothing when it cannot be opened.
    // Every scope still open on any thread is closed in the file at the write time.
    void WriteFile();

    bool IsRecording() const { return mRecording.load(std::memory_order_relaxed); }
    uint32_t GetEventCount() const { return mEventCount.load(std::memory_order_relaxed); }
    uint32_t GetFileIndex() const { return mFileIndex; }
    // The speed figure measured when the profiler was created.
    float GetStartProfileIndex() const { return mStartProfileIndex; }
    // The speed figure measured at the latest start (the start one before any).
    float GetCurrentProfileIndex() const { return mCurrentProfileIndex; }
    // The path WriteFile writes to now.
    std::string GetFilePath() const;

    // Threads that ever recorded a scope, and scopes refused for depth, in total.
    static size_t GetThreadRecordCount();
    static uint64_t GetRefusedScopeCount();

private:
    void RecordBegin(const char* name, const char* sourceFile, uint32_t line);
    void RecordEnd();
    int64_t NowMicroseconds() const;

    std::atomic<uint32_t> mMainThreadId{0};
    Timer mTimer; // read under the thread records' locks, restarted under all of them
    std::atomic<bool> mRecording{false};
    std::atomic<uint32_t> mEventCount{0};
    uint32_t mFileIndex = 0;
    float mStartProfileIndex = 0.0f;
    float mCurrentProfileIndex = 0.0f;
    volatile uint32_t mCounter = 0;
};

extern Profiler* sProfiler;

// Opens a profiler scope for its lifetime; does nothing without a profiler.
class ProfileScope
{
public:
    ProfileScope(const char* name, const char* sourceFile, uint32_t line)
    {
        if (Profiler* profiler = sProfiler)
            profiler->BeginEvent(name, sourceFile, line);
    }
    ~ProfileScope()
    {
        if (Profiler* profiler = sProfiler)
            profiler->EndEvent();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;
};

#define PROFILE_SCOPE_JOIN2(a, b) a##b
#define PROFILE_SCOPE_JOIN(a, b) PROFILE_SCOPE_JOIN2(a, b)
// Profiles the rest of the enclosing block under the given name.
#define PROFILE_SCOPE(name) ProfileScope PROFILE_SCOPE_JOIN(profileScope_, __LINE__)((name), __FILE__, __LINE__)
