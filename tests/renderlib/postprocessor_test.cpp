// The post processor on Mesa: an identity colour cube (a 1024 x 32 table
// made here) and the final effects that leave the picture as it is carry
// the frame to the back buffer within one step; each combination of the
// switches binds the frame, the cube, the blurred frame and the bloom on
// the units it should and nothing else; the cube pairs blend; bloom whose
// buffers cannot be made stays off; nothing is left at shutdown.
#include "passtest.h"

#include "renderlib/passes/passconstants.h"
#include "renderlib/passes/postprocessor.h"

#include <memory>

namespace
{
using rendertest::Hex;
using rendertest::Near;
using rendertest::Rgba;

constexpr int kSize = HeadlessGL::kWidth;

class PostProcessorTest : public PassTest
{
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        mPost = std::make_unique<PostProcessor>(*mGame, &mEvents);
        // The frame: a gradient in red and green, blue across both.
        mFrame.resize(kSize * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                uint8_t* p = &mFrame[(y * kSize + x) * 4];
                p[0] = static_cast<uint8_t>(x * 4);
                p[1] = static_cast<uint8_t>(y * 4);
                p[2] = static_cast<uint8_t>((x + y) * 2);
                p[3] = 255;
            }
        mSource = MakeTexture(kSize, kSize, mFrame, "frame");
        // The identity cube: texel (r + 32 b, g) holds (r, g, b) / 31.
        std::vector<uint8_t> cube(1024 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 1024; ++x)
            {
                uint8_t* p = &cube[(y * 1024 + x) * 4];
                p[0] = static_cast<uint8_t>(std::lround((x % 32) * 255.0 / 31));
                p[1] = static_cast<uint8_t>(std::lround(y * 255.0 / 31));
                p[2] = static_cast<uint8_t>(std::lround((x / 32) * 255.0 / 31));
                p[3] = 255;
            }
        mIdentity = MakeTexture(1024, 32, cube, "identity");
        std::vector<uint8_t> red(1024 * 32 * 4);
        for (size_t i = 0; i < red.size(); i += 4)
            red[i] = red[i + 3] = 255;
        mRed = MakeTexture(1024, 32, red, "red");
        mGame->EndFrame();
    }
    void TearDown() override
    {
        mPost.reset();
        PassTest::TearDown();
    }
    ResourceHandle MakeTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels, const char* name)
    {
        HWTexture* texture = new HWTexture(width, height, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, name);
        EXPECT_TRUE(mGame->InitializeTexture(texture, static_cast<uint32_t>(texels.size()), texels.data()));
        return mGame->GetTextureManager()->Add(texture);
    }
    void SetFlags(uint32_t flags)
    {
        mPost->SetBloomEnabled(flags & POST_BLOOM);
        mPost->SetDistortionEnabled(flags & POST_DISTORTION);
        mPost->SetBlurEnabled(flags & POST_BLUR);
        ASSERT_EQ(mPost->GetFlags(), flags);
    }
    // One frame of the post processor; the "Bloom" pass, which would have
    // cleared the bloom target, draws nothing here.
    void Frame()
    {
        Begin();
        if (mPost->GetBloomTarget() != INVALID_RESOURCE_HANDLE)
        {
            mGame->SetRenderTarget(mPost->GetBloomTarget(), 1);
            mGame->ResetRenderTarget();
        }
        mPost->RenderColourCubes(mSource);
    }
    // The back buffer's worst pixel against the frame: the largest channel difference.
    int WorstDifference()
    {
        std::vector<uint8_t> back(kSize * kSize * 4);
        gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        int worst = 0;
        for (size_t i = 0; i < back.size(); ++i)
            worst = std::max(worst, std::abs(int(back[i]) - int(mFrame[i])));
        return worst;
    }

    EventDispatcher mEvents;
    std::unique_ptr<PostProcessor> mPost;
    std::vector<uint8_t> mFrame;
    ResourceHandle mSource = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIdentity = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRed = INVALID_RESOURCE_HANDLE;
};

TEST_F(PostProcessorTest, AnIdentityCubeCarriesTheFrameToTheBackBufferUnchanged)
{
    EXPECT_EQ(mPost->GetFlags(), POST_BLOOM | POST_DISTORTION) << "bloom and distortion start on";
    ASSERT_TRUE(mPost->SetColourCubeData(0, mIdentity, mIdentity));
    // Bloom of a black layer adds nothing and a distortion factor of 1 moves nothing.
    for (uint32_t flags : {0u, 1u, 2u, 3u})
    {
        SetFlags(flags);
        Frame();
        EXPECT_LE(WorstDifference(), 1) << "flags " << flags;
        mGame->EndFrame();
    }
    // No cube given at all: the frame is graded by the identity and still shown.
    ASSERT_TRUE(mPost->SetColourCubeData(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE));
    Frame();
    EXPECT_LE(WorstDifference(), 1) << "without cube data";
    mGame->EndFrame();
    EXPECT_TRUE(mGame->mErrors.empty());
}

TEST_F(PostProcessorTest, TheCubePairsBlend)
{
    SetFlags(0);
    struct Case
    {
        const char* name;
        ResourceHandle pair0[2];
        ResourceHandle pair1[2];
        float blend0, blend1;
        uint32_t expected; // at the frame's pixel (0, 0), which is black
    };
    const Case cases[] = {
        {"toward red",
         {mIdentity, mRed},
         {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE},
         1.0f,
         0.0f,
         Rgba(255, 0, 0, 255)},
        {"half way",
         {mIdentity, mRed},
         {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE},
         0.5f,
         0.0f,
         Rgba(128, 0, 0, 255)},
        {"the second set", {mIdentity, mIdentity}, {mRed, mRed}, 0.0f, 1.0f, Rgba(255, 0, 0, 255)},
        {"the second set absent",
         {mRed, mRed},
         {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE},
         0.0f,
         0.0f,
         Rgba(255, 0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        mPost->SetColourCubeData(0, c.pair0[0], c.pair0[1]);
        mPost->SetColourCubeData(1, c.pair1[0], c.pair1[1]);
        mPost->SetColourCubeLerp(0, c.blend0);
        mPost->SetColourCubeLerp(7, c.blend1);
        Frame();
        EXPECT_TRUE(Near(Pixel(0, 0), c.expected, 1)) << c.name << ": " << Hex(Pixel(0, 0));
        mGame->EndFrame();
    }
    EXPECT_EQ(mPost->GetCubeBlend()[2], 0.0f) << "any index but 0 is pair 1's blend";
    EXPECT_FALSE(mPost->SetColourCubeData(2, mRed, mRed));
    EXPECT_EQ(mPost->GetColourCube(0, 0), mRed);
}

TEST_F(PostProcessorTest, EachCombinationOfSwitchesBindsItsUnitsAndEffect)
{
    ASSERT_TRUE(mPost->SetColourCubeData(0, mIdentity, mIdentity));
    for (uint32_t flags = 0; flags < 8; ++flags)
    {
        SetFlags(flags);
        Frame();
        const bool bloom = flags & POST_BLOOM, blur = flags & POST_BLUR;
        const uint32_t expected[5] = {GLIdOf(mSource), GLIdOf(mPost->GetColourCubeTexture()),
                                      blur    ? GLIdOf(mPost->GetBlurredTexture())
                                      : bloom ? GLIdOf(mPost->GetBloomTexture())
                                              : 0,
                                      blur && bloom ? GLIdOf(mPost->GetBloomTexture()) : 0, 0};
        for (uint32_t unit = 0; unit < 5; ++unit)
            EXPECT_EQ(BoundTexture(unit), expected[unit]) << "flags " << flags << " unit " << unit;
        GLint program = 0;
        gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
        const HWEffect* effect = mGame->GetEffectManager()->GetResource(mPost->GetFinalEffect(flags));
        EXPECT_EQ(uint32_t(program), effect->GetProgram()) << "flags " << flags;
        EXPECT_NE(effect->GetPath().find(PostProcessor::kFinalEffects[flags]), std::string::npos) << effect->GetPath();
        mGame->EndFrame();
    }
    EXPECT_TRUE(mGame->mErrors.empty());
}

TEST_F(PostProcessorTest, BuffersAreAQuarterAndAHalfOfTheBackBufferAndBloomThatCannotBeMadeStaysOff)
{
    EXPECT_EQ(mPost->GetBloomBufferWidth(), kSize / 4.0f);
    EXPECT_EQ(mPost->GetBlurBufferHeight(), kSize / 2.0f);
    EXPECT_EQ(mGame->GetTextureManager()->GetResource(mPost->GetColourCubeTexture())->GetWidth(), 1024u);

    // A back buffer so large that its quarter exceeds GL's texture size.
    Begin();
    mGame->SetBackBufferSize(80000, 80000);
    mPost->SetBloomEnabled(true);
    mGame->SetBackBufferSize(kSize, kSize);
    EXPECT_EQ(mPost->GetFlags() & POST_BLOOM, 0u);
    EXPECT_EQ(mPost->GetBloomTarget(), INVALID_RESOURCE_HANDLE);
    mGame->EndFrame();
    mGame->mErrors.clear();
    Frame();
    EXPECT_EQ(BoundTexture(2), 0u) << "no bloom is sampled";
    EXPECT_LE(WorstDifference(), 1);
    mGame->EndFrame();

    // Switched on again with a sane size, it has its buffers back.
    Begin();
    mPost->SetBloomEnabled(true);
    mGame->EndFrame();
    EXPECT_NE(mPost->GetBloomTarget(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mGame->mErrors.empty());

    mPost.reset();
    for (ResourceHandle texture : {mSource, mIdentity, mRed})
        mGame->GetTextureManager()->Unload(texture);
    delete mGame;
    mGame = nullptr;
    EXPECT_EQ(Log().find("ORPHANED"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Orphaned"), std::string::npos) << Log();
}
} // namespace
