// The wave and cloud regions without a renderer: the band's quads against a
// plain Python reference, the row values from the engine's generator, the
// phase over ticks, refused sizes, textures and effects, and the script
// classes' argument checks. Drawing is checked on Mesa in the game library's
// tests.

#include "support/pythonreference.h"
#include "gamefixture.h"

#include "game/components/render/waveregion.h"
#include "systemlib/random.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace
{
// Feeds the input to the Python script WL_REGION_REFERENCE and gives back its output as rows of
// numbers. The caller expects one row per vertex, in the order BuildVertices writes them, with six
// numbers in each.
std::vector<std::vector<double>> Reference(const TempFolder& folder, const std::string& input)
{
    return RunPythonReference(folder, WL_REGION_REFERENCE, input);
}

TEST(RegionVertices, TheQuadsMatchTheReference)
{
    // The first two numbers of a case become the first Vector2 given to BuildVertices and the last
    // two the second. Keep new values within six decimals: std::to_string writes no more, so a
    // longer fraction would reach the reference as a different number.
    const float cases[][4] = {{8, 2, 16, 6}, {3.5f, 0.7f, 5, 2.25f}, {1, 1, 1, 1}, {100, 13.3f, 0.5f, 40}};
    TempFolder folder;
    std::string input;
    for (const auto& c : cases)
        input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
                 std::to_string(c[3]) + "\n";
    const auto rows = Reference(folder, input);
    // An assertion that ends the test, since the loop below reads rows[row++] without a bounds
    // check.
    ASSERT_EQ(rows.size(), std::size(cases) * RegionComponent::kVertices);
    size_t row = 0;
    for (const auto& c : cases)
    {
        RegionVertex vertices[RegionComponent::kVertices];
        RegionComponent::BuildVertices(Vector2(c[0], c[1]), Vector2(c[2], c[3]), vertices);
        for (const RegionVertex& v : vertices)
        {
            const std::vector<double>& want = rows[row++];
            ASSERT_EQ(want.size(), 6u);
            const float got[6] = {v.x, v.y, v.z, v.w, v.u, v.v};
            // The reference works in doubles, so its value is narrowed to float and then compared
            // exactly, with no tolerance. The message uses row - 1 because row has already moved
            // on to the next vertex.
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(got[k], static_cast<float>(want[k])) << "vertex " << row - 1 << " field " << k;
        }
    }
}

// One entity carries both components, and the tests reach each in two ways: scripts use the
// globals waves and clouds, while the C++ side reads results through mWaves and mClouds.
class RegionTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(R"LUA(
            function Update() end
            function PushEntityEvent() end
            world = TheSim:CreateEntity()
            waves = world:AddWaveComponent()
            clouds = world:AddCloudComponent()
        )LUA");
        Frames(1); // the world entity wakes
        Entity* world = EntityOfGlobal("world");
        ASSERT_NE(world, nullptr);
        mWaves = world->GetComponent<WaveComponent>();
        mClouds = world->GetComponent<CloudComponent>();
        ASSERT_NE(mWaves, nullptr);
        ASSERT_NE(mClouds, nullptr);
    }
    // Borrowed from the world entity, which owns the components. Once a test retires that entity,
    // these pointers must not be used.
    WaveComponent* mWaves = nullptr;
    CloudComponent* mClouds = nullptr;
};

TEST_F(RegionTest, InitTakesTheRowValuesFromTheEnginesGeneratorAndThePhaseRunsFromThen)
{
    EXPECT_EQ(WaveComponent::ComponentID().GetHash(), 0x2B4933C4u);
    EXPECT_EQ(CloudComponent::ComponentID().GetHash(), 0x48900CC8u);
    Frames(3);
    EXPECT_EQ(mWaves->GetPhase(), 0.0f) << "no phase before Init";
    VornSrand(5);
    ASSERT_EQ(Run("waves:SetRegionSize(8, 2) waves:SetWaveSize(16, 6) waves:Init(0, 0)"), "");
    // Seeding again with the same number replays the draws Init made, so the loop can work out
    // each row value itself. The match holds only if Init draws one number per row, in row order,
    // and nothing else draws first.
    VornSrand(5);
    for (uint32_t i = 0; i < RegionComponent::kRows; ++i)
        EXPECT_EQ(mWaves->GetRowValues()[i], static_cast<float>(VornRand()) / 32767.0f * 255.0f);
    VornSrand(9);
    ASSERT_EQ(Run("clouds:SetRegionSize(8, 2) clouds:SetCloudSize(16, 6) clouds:Init(0, 0)"), "");
    VornSrand(9);
    for (uint32_t i = 0; i < RegionComponent::kRows; ++i)
    {
        // The cloud row's offset is drawn first, then its value.
        const float offset = static_cast<float>(VornRand()) / 32767.0f * 15.0f - 7.5f;
        EXPECT_EQ(mClouds->GetRowOffsets()[i], offset);
        EXPECT_EQ(mClouds->GetRowValues()[i], static_cast<float>(VornRand()) / 32767.0f * 255.0f);
        EXPECT_GE(offset, -7.5f);
        EXPECT_LE(offset, 7.5f);
        // Wave rows get no offset, so a wave row costs one draw where a cloud row costs two.
        EXPECT_EQ(mWaves->GetRowOffsets()[i], 0.0f);
    }
    EXPECT_TRUE(mWaves->IsBuilt());
    Frames(1);
    EXPECT_GT(mWaves->GetPhase(), 0.0f) << "the update list runs the built region";
    // Ticks of 1/30 s: the wave phase by 1/30 each, the clouds' by a tenth of that.
    const float before = mWaves->GetPhase(), cloudsBefore = mClouds->GetPhase();
    // Called directly rather than through a frame, so the step is exactly one tick and the
    // differences below can be checked.
    mWaves->Update(1.0f / 30.0f);
    mClouds->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(mWaves->GetPhase() - before, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(mClouds->GetPhase() - cloudsBefore, 1.0f / 300.0f);
    for (int i = 0; i < 100; ++i)
        mWaves->Update(1.0f / 30.0f);
    EXPECT_LT(mWaves->GetPhase(), 2.0943952f) << "the phase wraps at 2 pi / 3";
    // The 101 updates add about 3.367, more than one period of 2.094, so a wrap must happen. From
    // a starting phase of 1/30, for example, the sum 3.4 wraps to about 1.306. The tolerance
    // covers rounding over that many float additions.
    EXPECT_NEAR(mWaves->GetPhase(), std::fmod(before + 101.0f / 30.0f, 2.0943952f), 1e-4);
}

TEST_F(RegionTest, ARegionOfNoSizeAndUnloadedTexturesOrEffectsAreRefusedWithALogLine)
{
    ASSERT_EQ(Run("waves:SetWaveSize(16, 6) waves:Init(1, 1)"), "");
    EXPECT_FALSE(mWaves->IsBuilt());
    EXPECT_EQ(LogCount("WaveComponent::Init refused: the region size (0, 0) is not positive"), 1u);
    // In Lua 0/0 is NaN, which is neither above nor below zero. The size check has to refuse it as
    // well as zero and negative sizes.
    ASSERT_EQ(Run("clouds:SetRegionSize(4, 0/0) clouds:Init(1, 1)"), "");
    EXPECT_FALSE(mClouds->IsBuilt());
    ASSERT_EQ(Run("waves:SetWaveTexture('images/none.tex') waves:SetWaveEffect('shaders/none.vsh')"), "");
    ASSERT_EQ(Run("clouds:SetCloudTexture('images/none.tex')"), "");
    EXPECT_EQ(LogCount("'mWaveParameters.mTexture != INVALID_RESOURCE_HANDLE': texture 'images/none.tex' is not "
                       "loaded; the call is refused"),
              1u);
    EXPECT_EQ(LogCount("'mWaveParameters.mEffect != INVALID_RESOURCE_HANDLE'"), 1u);
    EXPECT_EQ(LogCount("'mCloudParameters.mTexture != INVALID_RESOURCE_HANDLE'"), 1u);
    EXPECT_EQ(mWaves->GetParameters().mTexture, INVALID_RESOURCE_HANDLE);
    // Init's numbers are checked though unused; colours are clamped bytes.
    EXPECT_NE(Run("waves:Init(1)").find("number expected, got no value"), std::string::npos);
    ASSERT_EQ(Run("waves:SetAddColour(2, 0.5, 0, 1) waves:SetMultColour(-1, 0/0, 0.25, 1)"), "");
    // Channels are clamped to 0..1, scaled by 255 and cut down to a whole number: 2 gives 255 and
    // 0.5 gives 127, from 127.5.
    EXPECT_EQ(mWaves->GetParameters().mAddColour, PackedColour(255, 127, 0, 255));
    // Both -1 and NaN end up as 0, and 0.25 gives 63, from 63.75.
    EXPECT_EQ(mWaves->GetParameters().mMultColour, PackedColour(0, 0, 63, 255));
    // A gone entity's script object touches nothing, Init included.
    ASSERT_EQ(Run("world:Retire()"), "");
    Frames(2);
    ASSERT_EQ(Run("waves:SetRegionSize(1, 1) waves:Init(1, 1) clouds:Init(1, 1)"), "");
    // One line for each of the three script calls above, none of which raises a Lua error.
    EXPECT_EQ(LogCount("Stale Component Reference"), 3u);
}
} // namespace
