#pragma once

// The world-generation job: "scripts/worldgen_main.lua" runs in a script
// state of its own on the "WorldSim" thread, drives the generator through the
// state's global WorldSim, and the text it returns (or an error chunk) goes
// to the callback on the main thread once the thread has finished.
//
// The worker owns its state from Start to Stop: the state is built on the
// main thread, run and closed on the worker, and the main thread reads the
// result only after IsDone. The job stops early when cancelled (a reset or a
// quit of the game) or past its time limit, and the state's memory has a
// ceiling; either ends the job with an error chunk (dropped when cancelled).

#include "systemlib/thread.h"
#include "worldgenlib/generationcontrol.h"
#include "worldgenlib/worldgenerator.h"

#include <cstddef>
#include <string>

struct lua_State;

class WorldSim : public WorldGenJob
{
public:
    class SimThread : public Thread
    {
    public:
        // Builds the whole generation state at once, on the calling thread,
        // and runs "scripts/stacktrace.lua" in it.
        SimThread(const char* parameters, const char* modData, const WorldGenLimits& limits, bool alternateGc);
        // Stops and waits for the worker; closes a state it never ran.
        ~SimThread() override;

        // The state's allocator: a new size of 0 frees; any other request
        // takes a fresh block, copies and frees the old one. A request that
        // would grow the state past its ceiling fails.
        static void* LuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize);

        const std::string& GetResult() const { return mResult; }
        GenerationControl& GetControl() { return mControl; }

    protected:
        void Main() override;

    private:
        void CloseState();

        lua_State* mL = nullptr;
        std::string mResult;
        int mTracebackRef = -2; // LUA_NOREF
        GenerationControl mControl;
        size_t mBytes = 0;
        size_t mCeiling;
    };

    WorldSim(const char* parameters, const char* modData, const WorldGenLimits& limits, bool alternateGc, void* context,
             WorldGenCallback callback);
    // Cancels a job still running and joins its thread.
    ~WorldSim() override;

    void Start();
    bool IsDone() const override;
    void ExecCallback() override;
    void Cancel() override;

private:
    void* mContext;
    WorldGenCallback mCallback;
    SimThread* mThread;
    bool mCancelled = false;
};

// The generator of a real build: one WorldSim per request, under the limits
// and the collector flag of the process.
class WorldSimGenerator : public WorldGenerator
{
public:
    WorldSimGenerator(const WorldGenLimits& limits, bool alternateGc) : mLimits(limits), mAlternateGc(alternateGc) {}
    std::unique_ptr<WorldGenJob> StartJob(const char* parameters, const char* modData, void* context,
                                          WorldGenCallback callback) override;

private:
    WorldGenLimits mLimits;
    bool mAlternateGc;
};

// getrealtime() -> the process's processor time in milliseconds, whole
// seconds only.
int LuaGetRealTime(lua_State* L);
