// The canopy's shade on Mesa: a frame of the light buffer read back with
// the canopy over tiles of one type on one side of the view, the reference
// the canopy holds on its texture, and Reset and Clear.

#include "passtest.h"

#include "renderlib/passes/lightbuffer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/terrain/canopyrenderer.h"

#include <map>
#include <memory>

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

// Canopy tiles (type 7) where x < 0; the screen centre over the origin.
class HalfCanopyWorld : public CanopyWorld
{
public:
    bool GetScreenCentreGround(Vector3& out) override
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    bool HasMap() override { return true; }
    uint8_t GetTileTypeAt(const Vector3& p) override { return p.x < 0.0f ? 7 : 3; }
};

class CanopyRendererTest : public PassTest
{
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        MakeFiles({{"images/leaves.tex", "vtex.solid('rgba', 4, 4, (0, 0, 0, 255))"},
                   {"images/other.tex", "vtex.solid('rgba', 4, 4, (255, 255, 255, 255))"}});
        mLights = std::make_unique<LightBuffer>(*mGame, &mEvents);
        auto canopy = std::make_unique<CanopyRenderer>(*mGame);
        mCanopy = canopy.get();
        mLights->SetCanopy(std::move(canopy));
        mCanopy->SetWorld(&mWorld);
        mGame->EndFrame();
    }
    void TearDown() override
    {
        mLights.reset();
        PassTest::TearDown();
    }
    // A frame seen from 20 units above the origin; texels at world x, z of
    // -10 and +10 (the texture is 32 x 32 over -20..20).
    std::map<std::string, uint32_t> Draw(PackedColour ambient)
    {
        Begin();
        const PassCamera above = CameraAt(Vector3(0.0f, 20.0f, 0.0f), 90.0f);
        mLights->Render(nullptr, 0, ambient, above, nullptr);
        std::map<std::string, uint32_t> texels = {
            {"x- z-", Texel(mLights->GetTarget(), 8, 8)},
            {"x- z+", Texel(mLights->GetTarget(), 8, 24)},
            {"x+ z-", Texel(mLights->GetTarget(), 24, 8)},
            {"x+ z+", Texel(mLights->GetTarget(), 24, 24)},
        };
        mLights->Unbind();
        mGame->EndFrame();
        return texels;
    }
    EventDispatcher mEvents;
    HalfCanopyWorld mWorld;
    std::unique_ptr<LightBuffer> mLights;
    CanopyRenderer* mCanopy = nullptr;
};
} // namespace

TEST_F(CanopyRendererTest, TheShadeFallsOnCanopyTilesOnly)
{
    const ResourceHandle leaves = mGame->GetTextureManager()->Load("images/leaves.tex");
    ASSERT_NE(leaves, INVALID_RESOURCE_HANDLE);
    const uint8_t seven = 7;
    mCanopy->SetCanopyTileTypes(1, &seven);
    mCanopy->SetCanopyTexture("images/leaves.tex");
    mCanopy->SetCanopyMaxRotation(0.0f);
    mCanopy->SetCanopyMaxTranslation(0.0f);
    mCanopy->SetCanopyStrength(1.0f);
    mCanopy->SetCanopyEnabled(true);
    mCanopy->UpdateCanopy(0.1f);
    ASSERT_FALSE(mCanopy->GetLayout().GetQuads().empty());
    for (const auto& [key, quad] : mCanopy->GetLayout().GetQuads())
        EXPECT_LT(quad.x, 0.0f);

    const uint32_t grey = Rgba(100, 100, 100, 255);
    const std::map<std::string, uint32_t> shaded = Draw(PackedColour(100, 100, 100, 0));
    EXPECT_EQ(Hex(shaded.at("x+ z-")), Hex(grey));
    EXPECT_EQ(Hex(shaded.at("x+ z+")), Hex(grey));
    for (const char* probe : {"x- z-", "x- z+"})
        EXPECT_LT(shaded.at(probe) >> 24, 20u) << probe << " " << Hex(shaded.at(probe));
    EXPECT_TRUE(mGame->mErrors.empty());

    // Disabled, nothing is drawn over the ambient.
    mCanopy->SetCanopyEnabled(false);
    for (const auto& [name, texel] : Draw(PackedColour(100, 100, 100, 0)))
        EXPECT_EQ(Hex(texel), Hex(grey)) << name;
}

TEST_F(CanopyRendererTest, TheCanopyHoldsOneReferenceOnItsTexture)
{
    TextureManager& textures = *mGame->GetTextureManager();
    const ResourceHandle leaves = textures.Load("images/leaves.tex");
    const ResourceHandle other = textures.Load("images/other.tex");
    ASSERT_TRUE(textures.IsValid(leaves) && textures.IsValid(other));
    mCanopy->SetCanopyTexture("images/leaves.tex");
    textures.Unload(leaves);
    EXPECT_FALSE(textures.IsPendingRelease(leaves)) << "the canopy's own reference holds it";
    mCanopy->SetCanopyTexture("images/other.tex");
    EXPECT_TRUE(textures.IsPendingRelease(leaves)) << "released when replaced";
    // A name that is not loaded leaves no texture, and releases the old one.
    mCanopy->SetCanopyTexture("images/none.tex");
    EXPECT_EQ(mCanopy->GetTexture(), INVALID_RESOURCE_HANDLE);
    mCanopy->SetCanopyTexture("images/other.tex");
    // Reset forgets it without releasing: the test's own reference goes and
    // the texture is still there.
    mCanopy->SetCanopyEnabled(true);
    mCanopy->Reset();
    EXPECT_FALSE(mCanopy->IsEnabled());
    EXPECT_EQ(mCanopy->GetLayout().GetTileTypeCount(), 0u);
    EXPECT_EQ(mCanopy->GetTexture(), INVALID_RESOURCE_HANDLE);
    textures.Unload(other);
    EXPECT_FALSE(textures.IsPendingRelease(other));
    // Clear releases what it holds.
    const ResourceHandle again = textures.Load("images/leaves.tex");
    mCanopy->SetCanopyTexture("images/leaves.tex");
    mCanopy->Clear();
    textures.Unload(again);
    EXPECT_TRUE(textures.IsPendingRelease(again));
    // Enabled without a texture, an update places nothing.
    mCanopy->SetCanopyEnabled(true);
    mCanopy->UpdateCanopy(0.1f);
    EXPECT_TRUE(mCanopy->GetLayout().GetQuads().empty());
}
