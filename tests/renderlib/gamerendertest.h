#pragma once

// A game renderer started as the game starts it, over the renderer tests'
// data folder, with the project's effects and (unless a test leaves them
// out) the debug textures written before it starts; fonts of solid glyph
// blocks made by tools/fontgen.py.

#include "rendertest.h"

#include "support/testgamerenderer.h"

#include "renderlib/text/bitmapfont.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/uirenderer.h"

class GameRenderTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        MakeProjectEffects();
        if (WithDebugTextures())
            MakeDebugTextures();
        mGame = new TestGameRenderer();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        mGame->EndFrame();
    }
    void TearDown() override
    {
        delete mGame;
        mGame = nullptr;
        RendererTest::TearDown();
    }
    virtual bool WithDebugTextures() const { return true; }

    void MakeDebugTextures() const
    {
        MakeFiles({{"images/square.tex", "vtex.solid('rgba', 4, 4, (255, 255, 255, 255))"},
                   {"images/circle.tex", "vtex.disc('rgba', 16)"}});
    }
    // Runs Python with vtex and fontgen importable, in the data folder.
    void Py(const std::string& script) const
    {
        ASSERT_EQ(zipfixtures::Python("import os, sys\nsys.path.insert(0, '" WL_TOOLS_DIR
                                      "')\nimport vtex, fontgen\nos.chdir('" +
                                      DataPath("") + "')\n" + script),
                  0)
            << script;
    }
    // A font of solid blocks cellW wide and 16 high with an advance of cellW
    // and a line height of 20: A in the first colour, B in the second.
    // Loaded and registered under each alias.
    ResourceHandle MakeBlockFont(const std::string& name, const std::vector<std::string>& aliases, int cellW = 10,
                                 const char* colourA = "(255, 0, 0, 255)", const char* colourB = "(0, 255, 0, 255)")
    {
        std::filesystem::create_directories(std::filesystem::path(DataPath(name)).parent_path());
        const std::string w = std::to_string(cellW);
        Py(std::string("fnt, tex = fontgen.blocks([(65, ") + colourA + "), (66, " + colourB + ")], cell_w=" + w +
           ", advance=" + w + ")\nopen('" + name + "', 'wb').write(fontgen.package_bytes([('font.fnt', fnt), " +
           "('font.tex', tex)]))\n");
        const ResourceHandle font = Fonts().Load(name);
        for (const std::string& alias : aliases)
            Fonts().RegisterFont(name.c_str(), HashedString(alias.c_str()));
        Frame();
        return font;
    }
    // An empty frame: runs the queued uploads.
    void Frame()
    {
        mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        mGame->EndFrame();
    }
    // A frame over a black screen with culling off.
    void Begin()
    {
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        mGame->SetCullMode(2);
        mGame->SetColourWriteEnabled(true);
        mGame->SetBlendMode(1);
        mGame->SetClearColour(PackedColour(0, 0, 0, 255));
        mGame->Clear();
    }
    FontManager& Fonts() const { return *mGame->GetFontManager(); }
    std::string PixelHex(int x, int y) const { return rendertest::Hex(Pixel(x, y)); }

    TestGameRenderer* mGame = nullptr;
};
