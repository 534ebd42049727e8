#pragma once

// The shared set-up of the renderer tests: a headless GL context, a log in a
// temporary folder, a data folder mounted as "DEV" for the loaders, a
// renderer started as the game starts it, and fixture writers that run the
// project's Python tools (tools/vtex.py, tools/effectfile.py).

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include "support/headlessgl.h"
#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef WL_TOOLS_DIR
#error "WL_TOOLS_DIR must name the tools folder"
#endif

class TestRenderer : public Renderer
{
public:
    using Renderer::Renderer;
    void ShowError(const char* title, const char* text) override
    {
        mErrors.push_back(std::string(title) + ": " + text);
    }
    std::vector<std::string> mErrors;
};

// One vertex of the test layout: position, texture coordinate, colour.
struct TestVertex
{
    float x, y, z, u, v;
    uint8_t r, g, b, a;
};

namespace rendertest
{
// Runs Python with the project's tools importable; its exit code.
inline int Python(const std::string& script)
{
    return zipfixtures::Python("import sys\nsys.path.insert(0, '" WL_TOOLS_DIR "')\nimport vtex, effectfile\n" +
                               script);
}

inline uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
}

inline std::string Hex(uint32_t rgba)
{
    char text[16];
    snprintf(text, sizeof(text), "%08x", rgba);
    return text;
}

// Each channel within tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}
} // namespace rendertest

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mGL = HeadlessGL::Get();
        ASSERT_NE(mGL, nullptr) << "no headless GL context";
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
        InitializeFileSystem();
        std::filesystem::create_directories(mFolder / "data");
        ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + mFolder / "data", true), nullptr);
        mRenderer = new TestRenderer(64);
        mRenderer->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mRenderer->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mRenderer->Initialize());
        // Leave the start-up's own frame: tests begin from the update phase.
        mRenderer->EndFrame();
    }
    void TearDown() override
    {
        delete mRenderer;
        mRenderer = nullptr;
        ShutdownFileSystem();
        sLogger = nullptr;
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

    std::string DataPath(const std::string& name) const { return mFolder / ("data/" + name); }
    void WriteData(const std::string& name, const std::string& bytes) const
    {
        TempFolder::Write(DataPath(name), bytes);
    }

    // Writes one fixture: python is an expression of bytes using vtex or effectfile.
    void MakeFile(const std::string& name, const std::string& python) const
    {
        std::filesystem::create_directories(std::filesystem::path(DataPath(name)).parent_path());
        ASSERT_EQ(rendertest::Python("open('" + DataPath(name) + "', 'wb').write(" + python + ")\n"), 0) << python;
    }
    // Several fixtures in one run of Python (each run takes a while to start).
    void MakeFiles(const std::vector<std::pair<std::string, std::string>>& files) const
    {
        std::string script;
        for (const auto& [name, python] : files)
        {
            std::filesystem::create_directories(std::filesystem::path(DataPath(name)).parent_path());
            script += "open('" + DataPath(name) + "', 'wb').write(" + python + ")\n";
        }
        ASSERT_EQ(rendertest::Python(script), 0);
    }
    // The project's effects, written from tools/shaders into data/shaders.
    void MakeProjectEffects() const
    {
        ASSERT_EQ(rendertest::Python("effectfile.build('" WL_TOOLS_DIR "/shaders', '" + DataPath("shaders") + "')\n"),
                  0);
    }

    // The 24-byte test layout: POSITION 3 floats, TEXCOORD0 2 floats, DIFFUSE 4 bytes.
    ResourceHandle MakeLayout()
    {
        VertexDescription* d = new VertexDescription();
        d->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
        d->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
        d->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
        return mRenderer->GetVertexDescriptionManager()->Add(d);
    }
    // A quad of two triangles from (x0, y0) to (x1, y1) in clip space, texture
    // coordinates 0 to 1, one colour.
    ResourceHandle MakeQuad(float x0, float y0, float x1, float y1, uint32_t rgba = 0xFFFFFFFFu)
    {
        const uint8_t r = rgba >> 24, g = rgba >> 16, b = rgba >> 8, a = rgba;
        const TestVertex v[6] = {{x0, y0, 0, 0, 0, r, g, b, a}, {x1, y0, 0, 1, 0, r, g, b, a},
                                 {x1, y1, 0, 1, 1, r, g, b, a}, {x0, y0, 0, 0, 0, r, g, b, a},
                                 {x1, y1, 0, 1, 1, r, g, b, a}, {x0, y1, 0, 0, 1, r, g, b, a}};
        return mRenderer->CreateVertexBuffer(BUFFER_STATIC, 6, sizeof(TestVertex), v);
    }
    // Draw state for a quad with the effect: culling off, no depth test.
    void Use(ResourceHandle effect, ResourceHandle layout, ResourceHandle quad)
    {
        mRenderer->SetEffect(effect);
        mRenderer->SetVertexDescription(layout);
        mRenderer->SetVertexBuffer(quad);
        mRenderer->SetCullMode(2);
        mRenderer->SetDepthTest(8);
    }
    uint32_t Pixel(int x, int y) const { return HeadlessGL::ReadPixel(x, y); }

    HeadlessGL* mGL = nullptr;
    TempFolder mFolder;
    Logger mLogger;
    TestRenderer* mRenderer = nullptr;
};
