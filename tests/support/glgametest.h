#pragma once

// A scripted game drawing on the GL renderer: Mesa in software with no shader
// cache, message boxes swallowed, the build's shaders in the data folder, and
// the game started over GL render services on a window the test gives (the
// headless one unless it says otherwise). The test writes its main script and
// any data of its own before it starts the game.

#include "support/headlessgl.h"
#include "support/scriptedgametest.h"
#include "support/zipfixtures.h"

#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "simlib/entity.h"
#include "systemlib/messagebox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#if !defined(WL_DATA_DIR) || !defined(WL_TOOLS_DIR)
#error "WL_DATA_DIR and WL_TOOLS_DIR must name the data and tools folders"
#endif

class GLGameTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        SetMessageBoxHook(&IgnoreMessageBox);
        CopyBuildData("shaders");
    }
    void TearDown() override
    {
        mGame.reset();
        mRender.reset();
        SetMessageBoxHook(nullptr);
        ScriptedGameTest::TearDown();
    }

    // Copies a file or folder the build made under data/ (shaders, the
    // sample font...) to the same place in the data folder.
    void CopyBuildData(const std::string& relative)
    {
        const std::filesystem::path to = mData.Folder() / relative;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy(WL_DATA_DIR "/" + relative, to, std::filesystem::copy_options::recursive);
    }
    // Runs Python in the data folder with the tools' modules importable (the
    // modules named are imported first); its exit code.
    int RunTools(const std::string& modules, const std::string& code)
    {
        return zipfixtures::Python("import os, sys\nsys.path.insert(0, '" WL_TOOLS_DIR "')\nimport " + modules +
                                   "\nos.chdir('" + mData.Folder().Path() + "')\n" + code);
    }

    // The game a test plays; a test with its own game class gives it here.
    virtual std::unique_ptr<cWildlornGame> MakeGame() { return std::make_unique<cWildlornGame>(mServices.Get()); }
    // Starts the game over GL on the window (the headless one when none).
    void StartOnGL(std::unique_ptr<PlatformWindow> window = nullptr)
    {
        mRender = std::make_unique<GLRenderServices>(window ? std::move(window) : std::make_unique<HeadlessWindow>(),
                                                     mServices.Slots().settings);
        mServices.Slots().render = mRender.get();
        std::unique_ptr<cWildlornGame> game = MakeGame();
        ASSERT_TRUE(game->InitializeOnMainThread(0));
        ASSERT_TRUE(game->InitializeOffMainThread());
        Start(std::move(game));
    }

    // Draws one frame, calling read as it ends, while the back buffer still
    // holds what the frame drew.
    void RenderReading(std::function<void()> read)
    {
        const Renderer::EndFrameFunction callback = [](void* object) {
            (*static_cast<std::function<void()>*>(object))();
        };
        mRender->GetGameRenderer()->AddEndFrameCallback(&read, callback);
        mGame->Render(0, true);
        mRender->GetGameRenderer()->RemoveEndFrameCallback(&read, callback);
    }

    // A screen point, the world flag a pick asks with, and whether it hits.
    struct Pick
    {
        float x, y;
        uint8_t world;
        bool hit;
    };
    // The entity's hit test at each point.
    static void ExpectPicks(Entity& entity, std::initializer_list<Pick> picks)
    {
        for (const Pick& p : picks)
        {
            Vector3 at{0.0f, 0.0f, 0.0f};
            EXPECT_EQ(entity.HitTest(p.world, p.x, p.y, at), p.hit) << p.x << ", " << p.y << " world " << int(p.world);
        }
    }
    // The entity's bounds, from min to max across and up.
    static void ExpectBounds(Entity& entity, float minX, float maxX, float minY, float maxY)
    {
        AABB box;
        entity.GetAABB(box);
        EXPECT_EQ(box.min.x, minX);
        EXPECT_EQ(box.max.x, maxX);
        EXPECT_EQ(box.min.y, minY);
        EXPECT_EQ(box.max.y, maxY);
    }

    std::unique_ptr<GLRenderServices> mRender;

private:
    static void IgnoreMessageBox(const char*, const char*) {}
};
