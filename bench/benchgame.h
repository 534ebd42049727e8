#pragma once

// What the benchmarks that run the product's game on GL share: Mesa in
// software with no shader cache, a quiet log, the settings, message boxes
// swallowed, a data folder of their own with the build's shaders and the main
// script they give, and the game started over GL render services on the
// headless window.
#include "support/gametestutil.h"

#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/headless/headlesswindow.h"
#include "systemlib/logger.h"
#include "systemlib/messagebox.h"
#include "systemlib/settings.h"
#include "systemlib/timer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace bench
{
class GLGame
{
public:
    explicit GLGame(const std::string& mainScript)
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        sSettings = &mSettings;
        mServices.Slots().settings = &mSettings;
        mLogger.SetConsoleThreshold(100);
        sLogger = &mLogger;
        SetMessageBoxHook(&IgnoreMessageBox);
        InitializeTimerFrequency();
        mData.Write("scripts/main.lua", mainScript);
        CopyBuildData("shaders");
    }
    ~GLGame()
    {
        mGame.reset();
        mRender.reset();
        SetMessageBoxHook(nullptr);
        sLogger = nullptr;
        sSettings = nullptr;
    }
    GLGame(const GLGame&) = delete;
    GLGame& operator=(const GLGame&) = delete;

    // Copies a file or folder the build made under data/ to the same place in
    // the data folder; what the build has not made is left out (the game then
    // fails to start or to load it).
    void CopyBuildData(const std::string& relative)
    {
        const std::filesystem::path to = mData.Folder() / relative;
        std::error_code error;
        std::filesystem::create_directories(to.parent_path(), error);
        std::filesystem::copy(WL_DATA_DIR "/" + relative, to, std::filesystem::copy_options::recursive, error);
    }
    // Starts the game; false when it cannot (no GL context, a script failing).
    bool Start()
    {
        mRender = std::make_unique<GLRenderServices>(std::make_unique<HeadlessWindow>(), &mSettings);
        mServices.Slots().render = mRender.get();
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        return mGame->InitializeOnMainThread(0) && mGame->InitializeOffMainThread() && mGame->StartPlaying();
    }

    Logger mLogger;
    Settings mSettings;
    ScriptDataFolder mData;
    NullServices mServices;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;

private:
    static void IgnoreMessageBox(const char*, const char*) {}
};
} // namespace bench
