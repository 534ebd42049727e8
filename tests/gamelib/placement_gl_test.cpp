// Moved figures drawn by Mesa through the game's whole frame: a frame after
// many sets of every transform in it reads, pixel for pixel, the same as a
// frame after one set of the same final values each recomputed at once.
#include "support/animfixtures.h"
#include "support/glgametest.h"

#include "renderlib/OpenGL/glapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
// The duo figure (support/animfixtures.h) seen by a camera a little above
// the ground looking along +z.
const char* const kScene = R"(
function Start()
    TheSim:SetCameraPos(0, 4, -16)
    TheSim:SetCameraDir(0, -0.2, 1)
    TheSim:SetAmbientColour(1, 1, 1)
end
function Update(dt) end
-- Figures in small trees: a root with two children, one of them with a
-- child of its own, all placed at `at` (x, z) with the heading `turn`.
function Trees(count)
    local trees = {}
    for i = 1, count do
        local t = {}
        for level = 1, 4 do
            local e = TheSim:CreateEntity()
            if level > 1 then e:SetParent(t[level == 4 and 2 or 1].e) end
            local tr = e:AddTransform()
            tr:SetEightFaced()
            local a = e:AddAnimState()
            a:LoadAnimation('anim/duo.zip') a:SetBank('duo') a:SetBuild('duo') a:PlayAnimation('pose')
            t[level] = {e = e, t = tr}
        end
        trees[i] = t
    end
    return trees
end
-- The values of tree i at step s of 60.
function Place(t, i, s)
    local k = s / 60
    t[1].t:SetPosition(-6 + i * 3 * k, 0, 4 - i * k * 2) t[1].t:SetRotation(i * 40 * k)
    t[1].t:SetScale(4 + k, 4 + k, 4 + k)
    t[2].t:SetPosition(1.5 * k, 0, 0.5) t[2].t:SetRotation(-30 * k)
    t[3].t:SetPosition(0, 0, -1.5 * k) t[3].t:SetScale(0.5 + k, 1, 0.5 + k)
    t[4].t:SetPosition(0.8, 0, 0.8 * k)
end
)";

class PlacementFrameTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        std::filesystem::create_directories(mData.Folder() / "anim");
        ASSERT_EQ(RunTools("animpkg, vtex", kDuoFigure), 0);
        mData.Write("scripts/main.lua", kScene);
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
    // The whole window as the frame ends.
    std::vector<uint8_t> Look()
    {
        std::vector<uint8_t> pixels(1280 * 720 * 4);
        RenderReading([&] { gl.ReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()); });
        return pixels;
    }
    static size_t Coloured(const std::vector<uint8_t>& pixels)
    {
        size_t n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            n += pixels[i] > 128 || pixels[i + 1] > 128;
        return n;
    }
};

TEST_F(PlacementFrameTest, AFrameAfterManySetsDrawsWhatOneSetEachRecomputedAtOnceDraws)
{
    ASSERT_EQ(Run("trees = Trees(4) for i, t in ipairs(trees) do Place(t, i, 0) end"), "");
    Frames(2);
    // Sixty sets of everything within one update, the last the final values.
    ASSERT_EQ(Run("for s = 1, 60 do for i, t in ipairs(trees) do Place(t, i, s) end end"), "");
    Frames(1);
    const std::vector<uint8_t> many = Look();
    ASSERT_GT(Coloured(many), 2000u) << "the figures are in view";

    // Back to the start, then the final values once, every transform then
    // recomputed at once.
    ASSERT_EQ(Run("for i, t in ipairs(trees) do Place(t, i, 0) end"), "");
    Frames(2);
    const std::vector<uint8_t> start = Look();
    ASSERT_NE(start, many) << "the sets moved the figures";
    ASSERT_EQ(Run("for i, t in ipairs(trees) do\n"
                  "    Place(t, i, 60)\n"
                  "    for level = 1, 4 do t[level].t:UpdateTransform() end\n"
                  "end"),
              "");
    Frames(1);
    const std::vector<uint8_t> once = Look();
    size_t differing = 0;
    for (size_t i = 0; i < many.size(); ++i)
        differing += many[i] != once[i];
    EXPECT_EQ(differing, 0u);
}
} // namespace
