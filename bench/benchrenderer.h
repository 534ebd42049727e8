#pragma once

// The game renderer the GL benchmarks draw with: started once per process on
// the headless GL context, with the data folder (the build's shaders) mounted
// as the game mounts it. Null without a context or when it does not start.
#include "support/headlessgl.h"
#include "support/testgamerenderer.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/vornfile.h"

#include <memory>
#include <string>

#ifndef WL_DATA_DIR
#error "WL_DATA_DIR must name the data folder"
#endif

namespace bench
{
inline TestGameRenderer* SharedGameRenderer()
{
    static TestGameRenderer* renderer = []() -> TestGameRenderer* {
        if (!HeadlessGL::Get())
            return nullptr;
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, true);
        auto r = std::make_unique<TestGameRenderer>(2048);
        r->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        if (!r->InitializeOnMainThread(nullptr) || !r->InitializeOffMainThread())
            return nullptr;
        r->EndFrame();
        return r.release();
    }();
    return renderer;
}
} // namespace bench
