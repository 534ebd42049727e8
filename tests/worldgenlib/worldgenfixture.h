#pragma once

// A data folder mounted as "DEV" for the generation scripts of one test, and
// a helper that runs one generation job to its end on a real thread.

#include "support/tempfolder.h"

#include "mathlib/noise.h"
#include "scriptlib/scripthost.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/vornfile.h"
#include "worldgenlib/worldsim.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

class WorldGenFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mFolder.Path(), false);
        sPerlinNoise = &mNoise;
    }
    void TearDown() override
    {
        sPerlinNoise = nullptr;
        ShutdownFileSystem();
    }

    struct Delivery
    {
        std::string text;
        int calls = 0;
        std::thread::id thread;
    };
    static void Deliver(void* context, const char* text, uint32_t length)
    {
        auto* d = static_cast<Delivery*>(context);
        d->text.assign(text, length);
        ++d->calls;
        d->thread = std::this_thread::get_id();
    }

    void WriteScript(const std::string& main) { TempFolder::Write(mFolder / "scripts/worldgen_main.lua", main); }

    // Runs the job to its end; `whileRunning` is called on this thread until
    // the job is done.
    template <class F>
    std::string RunJob(const std::string& main, const WorldGenLimits& limits, const char* parameters, F whileRunning)
    {
        WriteScript(main);
        Delivery delivery;
        WorldSim job(parameters, "mods", limits, false, &delivery, &Deliver);
        job.Start();
        while (!job.IsDone())
            whileRunning();
        job.ExecCallback();
        EXPECT_EQ(delivery.calls, 1);
        return delivery.text;
    }
    std::string RunJob(const std::string& main, const WorldGenLimits& limits = WorldGenLimits(),
                       const char* parameters = "")
    {
        return RunJob(main, limits, parameters, [] { std::this_thread::yield(); });
    }

    TempFolder mFolder{true};
    PerlinNoise mNoise;
};
