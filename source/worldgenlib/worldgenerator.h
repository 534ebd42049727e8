#pragma once

// The world generator as the simulation sees it: it starts one generation
// job for a parameters text and a mod-data text, and the job later hands the
// text the generation produced to a callback on the main thread. The
// application builds the real generator (a generation script on a thread of
// its own, worldsim.h); a build or test without one uses the null back-end.

#include <cstdint>
#include <memory>

// Told once, on the main thread, with the result text (the generation
// script's text or an error chunk); it must copy what it keeps.
using WorldGenCallback = void (*)(void* context, const char* text, uint32_t length);

class WorldGenJob
{
public:
    // Deleting a job that has not finished cancels it and waits for it.
    virtual ~WorldGenJob() = default;
    // True once the job no longer runs; its result is then final.
    virtual bool IsDone() const = 0;
    // Calls the callback with a copy of the result; only once IsDone.
    virtual void ExecCallback() = 0;
    // Asks the job to stop as soon as it can; its result is then dropped.
    virtual void Cancel() = 0;
};

class WorldGenerator
{
public:
    virtual ~WorldGenerator() = default;
    // Starts a job (the texts need only live for the call); null when no job
    // can start, and the callback is then never called.
    virtual std::unique_ptr<WorldGenJob> StartJob(const char* parameters, const char* modData, void* context,
                                                  WorldGenCallback callback) = 0;
};
