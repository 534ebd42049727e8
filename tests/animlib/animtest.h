#pragma once

// The animation tests' set-up: the renderer tests' headless renderer and data
// folder, an animation manager, and fixtures written by tools/animpkg.py.

#include "animlib/animmanager.h"
#include "animlib/atlaslookup.h"

#include "renderlib/rendertest.h"

#include <jansson.h>

#include <memory>

namespace animtest
{
// Runs Python with tools/animpkg.py (and vtex.py) imported; its exit code.
inline int Python(const std::string& script)
{
    return zipfixtures::Python("import sys\nsys.path.insert(0, '" WL_TOOLS_DIR "')\nimport animpkg, vtex\n" + script);
}

// The bytes of a hex text (spaces and line breaks ignored).
inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex)
    {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0)
            high = v;
        else
        {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}
} // namespace animtest

class AnimTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        // Names keep their texts for the log lines.
        mPool = std::make_unique<StringPool>();
        sStringPool = mPool.get();
        mAnims = std::make_unique<AnimManager>(*mRenderer);
    }
    void TearDown() override
    {
        mAnims.reset();
        RendererTest::TearDown();
        sStringPool = nullptr;
        mPool.reset();
    }

    // Runs a Python script against the data folder: DATA names it.
    void Generate(const std::string& script) const
    {
        ASSERT_EQ(animtest::Python("DATA = '" + DataPath("") + "'\n" + script), 0) << script;
    }
    std::vector<uint8_t> ReadData(const std::string& name) const
    {
        const std::string text = TempFolder::Read(DataPath(name));
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    TextureManager& Textures() { return *mRenderer->GetTextureManager(); }

    std::unique_ptr<StringPool> mPool;
    std::unique_ptr<AnimManager> mAnims;
};
