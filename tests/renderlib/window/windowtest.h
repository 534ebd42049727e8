#pragma once

// The shared set-up of the window tests: a log and settings in a temporary
// folder, the display-event dispatcher with a recorder of what it carried,
// and a game renderer for the window manager to size. Each test makes its
// own window and EGL context (so these tests run in a program of their own,
// away from the shared context of the other renderer tests).

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/platformwindow.h"
#include "renderlib/windowmanager.h"

#include "systemlib/eventdispatcher.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/logger.h"
#include "systemlib/messages.h"
#include "systemlib/settings.h"
#include "systemlib/vornfile.h"

#include "support/tempfolder.h"
#include "support/testgamerenderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Records the display events as text: "quit", "size 1280x720", "move 64,48", "fullscreen 1".
struct DisplayEventRecorder : EventListener
{
    bool OnEvent(const GameEvent& event) override
    {
        switch (event.GetType())
        {
        case DISPLAY_EVENT_RESIZE:
        {
            const auto& e = static_cast<const PairGameEvent&>(event);
            mEvents.push_back("size " + std::to_string(e.GetFirst()) + "x" + std::to_string(e.GetSecond()));
            break;
        }
        case DISPLAY_EVENT_MOVE:
        {
            const auto& e = static_cast<const PairGameEvent&>(event);
            mEvents.push_back("move " + std::to_string(e.GetFirst()) + "," + std::to_string(e.GetSecond()));
            break;
        }
        case DISPLAY_EVENT_QUIT:
            mEvents.push_back("quit");
            break;
        default:
            break;
        }
        return false;
    }
    bool Saw(const std::string& text) const
    {
        for (const std::string& e : mEvents)
            if (e == text)
                return true;
        return false;
    }
    std::vector<std::string> mEvents;
};

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
        mSettings = std::make_unique<Settings>();
        sSettings = mSettings.get();
        mDisplayEvents.RemoveListener(&mRecorder);
        mRecorder.mEvents.clear();
        for (int32_t type : {DISPLAY_EVENT_RESIZE, DISPLAY_EVENT_MOVE, DISPLAY_EVENT_QUIT})
            mDisplayEvents.AddListener(&mRecorder, type);
        mRenderer = std::make_unique<TestGameRenderer>();
    }
    void TearDown() override
    {
        // The renderer's GL objects go while their context still exists.
        if (mRenderer)
            mRenderer->Shutdown();
        mManager.reset();
        mRenderer.reset();
        mWindow.reset();
        ShutdownFileSystem();
        sSettings = nullptr;
        mSettings.reset();
        sLogger = nullptr;
        // The app queue collects what the window posted for the input manager.
        Message ignored;
        while (PeekAppMessage(ignored))
        {
        }
    }

    void MakeManager(std::unique_ptr<PlatformWindow> window)
    {
        mWindow = std::move(window);
        mManager = std::make_unique<WindowManager>(mRenderer.get(), &mDisplayEvents, mWindow.get(), mSettings.get());
    }
    // The renderer started on the window's context, as the game starts it,
    // over an empty data folder (its interface effects are looked for there).
    void StartRenderer()
    {
        InitializeFileSystem();
        std::filesystem::create_directories(mFolder / "data");
        ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + mFolder / "data", true), nullptr);
        ASSERT_TRUE(mRenderer->InitializeOnMainThread(mWindow.get()));
        ASSERT_TRUE(mRenderer->InitializeOffMainThread());
    }

    void Set(const char* key, const char* value) { sSettings->SetValue("graphics", key, value, SETTINGS_FILE_USER); }
    std::string Get(const char* key) const
    {
        const char* value = sSettings->GetValue("graphics", key, SETTINGS_FILE_USER);
        return value ? value : "(none)";
    }

    // The log without its time prefixes.
    std::string Log() const
    {
        std::string text = TempFolder::Read(mFolder / "log.txt"), out;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end - start >= Logger::kPrefixLength)
                out += text.substr(start + Logger::kPrefixLength, end - start - Logger::kPrefixLength) + "\n";
            start = end + 1;
        }
        return out;
    }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }

    static uint32_t ReadPixel(int x, int y)
    {
        uint8_t p[4] = {};
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    TempFolder mFolder;
    Logger mLogger;
    std::unique_ptr<Settings> mSettings;
    EventDispatcher mDisplayEvents;
    DisplayEventRecorder mRecorder;
    std::unique_ptr<TestGameRenderer> mRenderer;
    std::unique_ptr<PlatformWindow> mWindow;
    std::unique_ptr<WindowManager> mManager;
};
