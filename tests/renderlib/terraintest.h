#pragma once

// The ground renderers' fixture: the project's effects, flat-coloured
// textures, layers over a tile grid held by the test, and a view straight
// down on the ground so that tile (i, j) of a 4 x 4 grid at the origin lies
// under pixel (16 i + 8, 16 j + 8) of the 64 x 64 back buffer.

#include "rendertest.h"

#include "maplib/tilegrid.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/terraindevice.h"

#include <memory>

// Layers by handle (their index), and waterfall buffers by kind.
class TestLayers : public MapLayerSource
{
public:
    MapLayerRenderData* GetLayer(ResourceHandle handle) const override
    {
        return handle < mLayers.size() ? mLayers[handle].get() : nullptr;
    }
    const std::vector<ResourceHandle>& GetWaterfallVBHandles() const override { return mWaterfalls; }
    std::vector<std::unique_ptr<MapLayerRenderData>> mLayers;
    std::vector<ResourceHandle> mWaterfalls;
};

class TerrainRenderTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeProjectEffects();
        mDevice = std::make_unique<RendererTerrainDevice>(*mRenderer);
    }
    void TearDown() override
    {
        mLayers.mLayers.clear();
        mDevice.reset();
        RendererTest::TearDown();
    }
    // The projection of the top-down view over world x and z from lo to hi
    // (y maps to depth: 0 in the middle, -8 nearer the far end).
    static RenderView TopDown(float lo = -10.0f, float hi = 6.0f)
    {
        const float k = 2.0f / (hi - lo), c = -(hi + lo) / (hi - lo);
        Matrix4 p = Matrix4::sIdentity;
        p.m[0] = k, p.m[3] = c;
        p.m[5] = 0.0f, p.m[6] = k, p.m[7] = c;
        p.m[9] = 0.1f, p.m[10] = 0.0f;
        return RenderView(p, Matrix4::sIdentity);
    }
    // Starts a frame cleared to the clear colour with the view's matrices pushed.
    void BeginView(const RenderView& view)
    {
        ASSERT_TRUE(mRenderer->BeginFrame());
        mRenderer->SetClearColour(PackedColour(0, 0, 0, 0));
        mRenderer->Clear();
        mRenderer->SetBlendMode(0);
        mRenderer->SetCullMode(2);
        mRenderer->SetDepthTest(8);
        mRenderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, view.mProjection);
        mRenderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, view.mView);
    }
    void EndView()
    {
        mRenderer->PopShaderConstant(AUTO_MATRIX_V);
        mRenderer->PopShaderConstant(AUTO_MATRIX_P);
        mRenderer->EndFrame();
    }
    // A loaded solid texture of that colour.
    ResourceHandle Solid(const std::string& name, uint32_t rgba)
    {
        char python[160];
        snprintf(python, sizeof(python), "vtex.solid('rgba', 2, 2, (%u, %u, %u, %u))", rgba >> 24, (rgba >> 16) & 255,
                 (rgba >> 8) & 255, rgba & 255);
        MakeFile("images/" + name + ".tex", python);
        return mRenderer->GetTextureManager()->Load("images/" + name + ".tex");
    }
    // A 2 x 1 mask texture: the fill colour on the left texel, the edge
    // colour on the right one, and an atlas whose fill shape reads the left
    // texel and every edge shape the right one.
    ResourceHandle AddLayer(uint8_t type, const std::string& mask, const char* noise = "images/white.tex")
    {
        mLayers.mLayers.push_back(std::make_unique<MapLayerRenderData>(
            *mDevice, nullptr, type, nullptr, ("images/" + mask + ".tex").c_str(), noise, false));
        std::string xml = "<Atlas><Elements>";
        for (int name = 1; name <= 49; ++name)
        {
            if (name == 17)
                continue;
            xml += "<Element name=\"" + std::to_string(name) + "\" " +
                   (name == 1 ? "u1=\"0.05\" v1=\"0.1\" u2=\"0.45\" v2=\"0.9\"/>"
                              : "u1=\"0.55\" v1=\"0.1\" u2=\"0.95\" v2=\"0.9\"/>");
        }
        xml += "</Elements></Atlas>";
        mLayers.mLayers.back()->ReadMaskAtlas(xml.c_str());
        return static_cast<ResourceHandle>(mLayers.mLayers.size() - 1);
    }
    void MakeMask(const std::string& name, uint32_t fill, uint32_t edge)
    {
        char python[256];
        snprintf(python, sizeof(python),
                 "vtex.texture('rgba', vtex.levels_from('rgba', [(2, 1)], lambda m, x, y: [(%u, %u, %u, 255), (%u, "
                 "%u, %u, 255)][x]))",
                 fill >> 24, (fill >> 16) & 255, (fill >> 8) & 255, edge >> 24, (edge >> 16) & 255, (edge >> 8) & 255);
        MakeFile("images/" + name + ".tex", python);
        ASSERT_NE(mRenderer->GetTextureManager()->Load("images/" + name + ".tex"), INVALID_RESOURCE_HANDLE);
    }
    // The back buffer as a PNG beside the test binary, for review.
    void KeepFrame(const std::string& name) const
    {
        std::vector<uint8_t> pixels(HeadlessGL::kWidth * HeadlessGL::kHeight * 4);
        gl.ReadPixels(0, 0, HeadlessGL::kWidth, HeadlessGL::kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const std::string raw = mFolder / (name + ".rgba");
        TempFolder::Write(raw, std::string(pixels.begin(), pixels.end()));
        std::filesystem::create_directories("artefacts");
        const std::string png = std::filesystem::absolute("artefacts/" + name + ".png");
        EXPECT_EQ(
            rendertest::Python("import struct, zlib\n"
                               "w = h = 64\n"
                               "data = open('" +
                               raw +
                               "', 'rb').read()\n"
                               "rows = b''.join(b'\\0' + data[(h - 1 - y) * w * 4:(h - y) * w * 4] for y in "
                               "range(h))\n"
                               "def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', "
                               "zlib.crc32(t + b))\n"
                               "open('" +
                               png +
                               "', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', "
                               "w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', "
                               "b''))\n"),
            0);
    }

    std::unique_ptr<TerrainDevice> mDevice;
    TestLayers mLayers;
};
