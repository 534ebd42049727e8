// The light and depth passes on Mesa: the light buffer read back after the
// ambient clear and after additive, subtractive, modulating and unknown
// lights; the light texture's size and place; finite light constants for
// every camera pitch and light intensity; map lighting found again every
// frame across a reset of the world; the depth pass's shape and sampler.
#include "passtest.h"

#include "renderlib/passes/depthbuffer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/passconstants.h"
#include "renderlib/scene/scenegraphnode.h"

#include "systemlib/hashedstring.h"

#include <map>
#include <memory>

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

uint8_t Channel(uint32_t rgba, int index)
{
    return static_cast<uint8_t>(rgba >> (24 - 8 * index));
}

class LightBufferTest : public PassTest
{
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        mLights = std::make_unique<LightBuffer>(*mGame, &mEvents);
        mGame->EndFrame();
    }
    void TearDown() override
    {
        mLights.reset();
        PassTest::TearDown();
    }
    // One frame of the pass seen from 20 units straight above the origin
    // (the ground from -20 to 20 in x and z); the texels are read before the
    // frame ends.
    void Draw(const std::vector<PassLight>& lights, PackedColour ambient, LightMapWorld* world = nullptr)
    {
        Begin();
        mLights->Render(lights.empty() ? nullptr : lights.data(), lights.size(), ambient, kAbove, world);
        for (const auto& [name, uv] : kProbes)
            mTexels[name] = Texel(mLights->GetTarget(), uv.first, uv.second);
        mLights->Unbind();
        mGame->EndFrame();
    }
    static PassLight Light(uint8_t type, float x, float z, uint32_t colour)
    {
        PassLight light;
        light.mType = type;
        light.mPosition = Vector3(x, 0.0f, z);
        light.mCalculatedRadius = light.mRadius = 6.0f;
        light.mIntensity = 0.5f;
        light.mFalloff = 1.0f;
        light.mColour = colour;
        return light;
    }

    const PassCamera kAbove = CameraAt(Vector3(0.0f, 20.0f, 0.0f), 90.0f);
    // Texels of the 32 x 32 light texture: the centre, the corners, and the
    // middles of the four quadrants (world x and z of +-10).
    const std::map<std::string, std::pair<int, int>> kProbes = {
        {"centre", {16, 16}}, {"corner 0 0", {0, 0}}, {"corner 31 31", {31, 31}}, {"x+ z+", {24, 24}},
        {"x- z-", {8, 8}},    {"x+ z-", {24, 8}},     {"x- z+", {8, 24}},
    };
    EventDispatcher mEvents;
    std::unique_ptr<LightBuffer> mLights;
    std::map<std::string, uint32_t> mTexels;
};

TEST_F(LightBufferTest, TheAmbientClearReadsBackExactlyInAHalfSizeTexture)
{
    const HWTexture* texture = mGame->GetTextureManager()->GetResource(mLights->GetTexture());
    EXPECT_EQ(texture->GetName(), "light_buffer");
    EXPECT_EQ(texture->GetWidth(), HeadlessGL::kWidth / 2u);
    EXPECT_EQ(texture->GetHeight(), HeadlessGL::kHeight / 2u);
    Draw({}, PackedColour(10, 20, 30, 0));
    for (const auto& [name, texel] : mTexels)
        EXPECT_EQ(Hex(texel), Hex(Rgba(10, 20, 30, 255))) << name;
    EXPECT_TRUE(mGame->mErrors.empty());
}

TEST_F(LightBufferTest, EachKindOfLightChangesOnlyItsOwnGround)
{
    const PackedColour ambient(100, 100, 100, 0);
    const uint32_t grey = Rgba(100, 100, 100, 255);
    struct Case
    {
        const char* name;
        PassLight light;
        const char* lit; // the probe the light is over, or null
        int change[3];   // the sign of each channel's change there
    };
    const Case cases[] = {
        {"additive red", Light(LIGHT_ADD, 0, 0, 0x0000FF), "centre", {1, 0, 0}},
        {"subtractive white", Light(LIGHT_SUBTRACT, 0, 0, 0xFFFFFF), "centre", {-1, -1, -1}},
        {"modulating blue", Light(LIGHT_MULTIPLY, 0, 0, 0xFF0000), "centre", {-1, -1, 0}},
        // The light's place in the texture is its ground point's place in
        // the box: x right, z up, so the texture is not mirrored.
        {"additive green at x+ z+", Light(LIGHT_ADD, 10, 10, 0x00FF00), "x+ z+", {0, 1, 0}},
        {"unknown type", Light(3, 0, 0, 0xFFFFFF), nullptr, {0, 0, 0}},
        {"disabled",
         [] {
             PassLight light = Light(LIGHT_ADD, 0, 0, 0xFFFFFF);
             light.mEnabled = false;
             return light;
         }(),
         nullptr,
         {0, 0, 0}},
        {"intensity 0",
         [] {
             PassLight light = Light(LIGHT_ADD, 0, 0, 0xFFFFFF);
             light.mIntensity = 0.0f;
             return light;
         }(),
         nullptr,
         {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Draw({c.light}, ambient);
        for (const auto& [name, texel] : mTexels)
        {
            if (c.lit && name == c.lit)
            {
                for (int channel = 0; channel < 3; ++channel)
                {
                    const int d = int(Channel(texel, channel)) - 100;
                    if (c.change[channel] > 0)
                        EXPECT_GT(d, 30) << c.name << " channel " << channel << " " << Hex(texel);
                    else if (c.change[channel] < 0)
                        EXPECT_LT(d, -30) << c.name << " channel " << channel << " " << Hex(texel);
                    else
                        EXPECT_EQ(d, 0) << c.name << " channel " << channel << " " << Hex(texel);
                }
            }
            else
                EXPECT_EQ(Hex(texel), Hex(grey)) << c.name << " at " << name;
        }
    }
    // The unknown type is told once, however often it comes.
    Draw({Light(3, 0, 0, 0xFFFFFF), Light(7, 0, 0, 0xFFFFFF)}, ambient);
    const std::string log = Log();
    const std::string line = "LightBuffer: a light of the unknown type";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST_F(LightBufferTest, LightsAreDrawnInLayerOrder)
{
    // A modulating black light wipes what was added before it, not after.
    PassLight add = Light(LIGHT_ADD, 0, 0, 0x0000FF);
    PassLight wipe = Light(LIGHT_MULTIPLY, 0, 0, 0x000000);
    wipe.mIntensity = 1.0f;
    add.mLayer = 5;
    wipe.mLayer = 1;
    Draw({add, wipe}, PackedColour(0, 0, 0, 0));
    const int added = Channel(mTexels["centre"], 0);
    EXPECT_GT(added, 30) << Hex(mTexels["centre"]);
    add.mLayer = 1;
    wipe.mLayer = 5;
    Draw({add, wipe}, PackedColour(0, 0, 0, 0));
    EXPECT_LT(Channel(mTexels["centre"], 0), added / 3) << Hex(mTexels["centre"]);
}

TEST_F(LightBufferTest, TheTextureStaysOnSampler3AndTheGroundBoxUntilUnbind)
{
    Begin();
    mLights->Render(nullptr, 0, PackedColour(1, 2, 3, 4), kAbove, nullptr);
    EXPECT_EQ(BoundTexture(LIGHT_BUFFER_SAMPLER), GLIdOf(mLights->GetTexture()));
    ShaderConstantSet::Value value;
    uint32_t floats = 0;
    ASSERT_TRUE(mGame->GetShaderConstants()->GetCurrentValue(PassConstant::LIGHT_BOX, value, &floats));
    ASSERT_EQ(floats, 4u);
    EXPECT_NEAR(value.mData[0], -20.0f, 1e-3f);
    EXPECT_NEAR(value.mData[1], -20.0f, 1e-3f);
    EXPECT_NEAR(value.mData[2], 1.0f / 40, 1e-6f);
    EXPECT_NEAR(value.mData[3], 1.0f / 40, 1e-6f);
    EXPECT_FALSE(mGame->GetShaderConstants()->GetCurrentValue(PassConstant::MATRIX_P, value, &floats) && floats == 16 &&
                 value.mStamp != kDefaultConstantStamp)
        << "the pass's own matrices are popped";
    mLights->Unbind();
    EXPECT_FALSE(mGame->GetShaderConstants()->GetCurrentValue(PassConstant::LIGHT_BOX, value));
    mGame->EndFrame();
}

TEST_F(LightBufferTest, EveryCameraPitchGivesAFiniteGroundBox)
{
    // From looking straight down, through the horizon, to looking up: rays
    // that never meet the ground end at the far distance.
    for (float pitch : {90.0f, 60.0f, 45.0f, 30.0f, 10.0f, 1.0f, 0.0f, -1.0f, -45.0f, -90.0f})
    {
        const PassCamera camera = CameraAt(Vector3(0.0f, 15.0f, 0.0f), pitch, 60.0f, 200.0f);
        Begin();
        mLights->Render(nullptr, 0, PackedColour(0, 0, 0, 0), camera, nullptr);
        ShaderConstantSet::Value value;
        ASSERT_TRUE(mGame->GetShaderConstants()->GetCurrentValue(PassConstant::LIGHT_BOX, value)) << pitch;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(value.mData[i])) << "pitch " << pitch << " value " << i;
        const AABB& box = mLights->GetGroundBox();
        // Nothing lies beyond the far distance from the eye.
        EXPECT_LE(std::fabs(box.min.x), 200.0f) << pitch;
        EXPECT_LE(std::fabs(box.max.z), 200.0f) << pitch;
        EXPECT_GT(value.mData[2], 0.0f) << pitch;
        EXPECT_GT(value.mData[3], 0.0f) << pitch;
        mLights->Unbind();
        mGame->EndFrame();
    }
    // A camera below the ground sees it nowhere ahead: the box is still finite.
    const AABB below = LightBuffer::ComputeGroundBox(CameraAt(Vector3(0.0f, -5.0f, 0.0f), 45.0f));
    EXPECT_TRUE(std::isfinite(below.min.x) && std::isfinite(below.max.z));
}

TEST_F(LightBufferTest, LightConstantsAreFiniteForEveryIntensity)
{
    struct Case
    {
        float intensity;
        bool drawn;
    };
    const Case cases[] = {{0.5f, true},   {1.0f, true},  {1.0000001f, true}, {0.9999999f, true}, {2.0f, true},
                          {1e-30f, true}, {0.0f, false}, {-0.5f, false},     {NAN, false},       {INFINITY, false}};
    for (const Case& c : cases)
    {
        PassLight light = Light(LIGHT_ADD, 1, 2, 0x336699);
        light.mIntensity = c.intensity;
        float position[3], colour[3], params[3], logs[3];
        ASSERT_EQ(LightBuffer::ComputeLightConstants(light, position, colour, params, logs), c.drawn) << c.intensity;
        if (!c.drawn)
            continue;
        for (const float* values : {position, colour, params, logs})
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(std::isfinite(values[i])) << "intensity " << c.intensity;
        EXPECT_GE(std::fabs(logs[0]), LightBuffer::kMinLog) << c.intensity;
        EXPECT_NEAR(colour[0], 0x99 / 255.0f, 1e-6f);
        EXPECT_NEAR(colour[2], 0x33 / 255.0f, 1e-6f);
    }
}

// A world whose maps are made and destroyed as a simulation's components are.
class FakeMap : public LightBufferMap
{
public:
    explicit FakeMap(int& draws) : mDraws(draws) {}
    void RenderToLightBuffer(GameRenderer& renderer, const Matrix4& world, const RenderView& view) override
    {
        EXPECT_EQ(world, Matrix4::sIdentity);
        ++mDraws;
    }
    int& mDraws;
};

class FakeWorld : public LightMapWorld
{
public:
    uint32_t FindMaps(uint32_t& entity) override
    {
        ++mSearches;
        if (mMaps.size() == 1)
            entity = mMaps.begin()->first;
        return static_cast<uint32_t>(mMaps.size());
    }
    LightBufferMap* FindMap(uint32_t entity) override
    {
        auto it = mMaps.find(entity);
        return it == mMaps.end() ? nullptr : it->second.get();
    }
    std::map<uint32_t, std::unique_ptr<FakeMap>> mMaps;
    int mSearches = 0;
};

TEST_F(LightBufferTest, MapLightingFindsTheOneMapEveryFrameAndWaitsWithoutOne)
{
    int draws = 0;
    auto world = std::make_unique<FakeWorld>();
    Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(world->mSearches, 0) << "not asked for";

    mLights->EnableMapLighting();
    Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 0) << "no map: the request waits";
    world->mMaps[100001] = std::make_unique<FakeMap>(draws);
    world->mMaps[100002] = std::make_unique<FakeMap>(draws);
    Draw({}, PackedColour(0, 0, 0, 0), world.get());
    Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 0) << "two maps: the request waits";
    world->mMaps.erase(100002);
    for (int frame = 0; frame < 3; ++frame)
        Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 3);

    // A reset: every component is destroyed and the ids start again, the
    // old map's id now naming an entity without one.
    world = std::make_unique<FakeWorld>();
    for (int frame = 0; frame < 2; ++frame)
        Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 3);
    world->mMaps[100004] = std::make_unique<FakeMap>(draws);
    for (int frame = 0; frame < 2; ++frame)
        Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 5);
    EXPECT_TRUE(mLights->IsMapLightingRequested());

    mLights->DisableMapLighting();
    Draw({}, PackedColour(0, 0, 0, 0), world.get());
    EXPECT_EQ(draws, 5);
    const std::string log = Log();
    EXPECT_NE(log.find("LightBuffer: 2 maps, map lighting waits for exactly one"), std::string::npos) << log;
}

TEST_F(LightBufferTest, AResizeRebuildsAtHalfTheNewSizeAndNothingIsLeftAtShutdown)
{
    mGame->SetBackBufferSize(40, 30);
    mEvents.Dispatch(PairGameEvent(DISPLAY_EVENT_RESIZE, 40, 30));
    Begin();
    const HWTexture* texture = mGame->GetTextureManager()->GetResource(mLights->GetTexture());
    EXPECT_EQ(texture->GetWidth(), 20u);
    EXPECT_EQ(texture->GetHeight(), 15u);
    mLights->Render(nullptr, 0, PackedColour(9, 8, 7, 0), kAbove, nullptr);
    EXPECT_EQ(Hex(Texel(mLights->GetTarget(), 19, 14)), Hex(Rgba(9, 8, 7, 255)));
    mLights->Unbind();
    mGame->EndFrame();
    mLights.reset();
    delete mGame;
    mGame = nullptr;
    EXPECT_EQ(Log().find("ORPHANED"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Orphaned"), std::string::npos) << Log();
}

TEST_F(LightBufferTest, TheConstantNamesOfTheEffectsHashToThePushedConstants)
{
    const std::pair<const char*, uint32_t> names[] = {
        {"matrixp", PassConstant::MATRIX_P},
        {"matrixv", PassConstant::MATRIX_V},
        {"player", PassConstant::PLAYER},
        {"light_box_dkdiza3", PassConstant::LIGHT_BOX},
        {"light_pos_a18rm40", PassConstant::LIGHT_POSITION},
        {"light_colour_cvqpy91", PassConstant::LIGHT_COLOUR},
        {"light_params_ci8cef5", PassConstant::LIGHT_PARAMS},
        {"light_falloff_axnr1nr", PassConstant::LIGHT_FALLOFF},
        {"blur_step_bgwt5r4", PassConstant::BLUR_STEP},
        {"frame_params_cv8b2ul", PassConstant::FRAME_PARAMS},
        {"blur_params_b024bc0", PassConstant::BLUR_PARAMS},
        {"distort_params_abe1iyj", PassConstant::DISTORT_PARAMS},
    };
    for (const auto& [name, hash] : names)
        EXPECT_EQ(StringHash(name), hash) << name;
}

class DepthBufferTest : public PassTest
{
};

TEST_F(DepthBufferTest, EnabledItDrawsTheShapeAroundThePlayerIntoSampler4)
{
    EventDispatcher events;
    DepthBuffer depth(*mGame, &events);
    mGame->EndFrame();
    const HWTexture* texture = mGame->GetTextureManager()->GetResource(depth.GetTexture());
    EXPECT_EQ(texture->GetName(), "depth_buffer");
    EXPECT_EQ(texture->GetWidth(), uint32_t(HeadlessGL::kWidth));

    // A camera 60 units behind and above the player, looking at it: the
    // cone's wide end is 14 units in front of it.
    const Vector3 player(2.0f, 0.0f, 3.0f);
    const PassCamera camera = CameraAt(player + Vector3(0.0f, 40.0f + 1.5f, -45.0f), 41.63f, 60.0f);
    Begin();
    const uint32_t before = BoundTexture(DEPTH_BUFFER_SAMPLER);
    depth.Render(camera, player);
    EXPECT_EQ(BoundTexture(DEPTH_BUFFER_SAMPLER), before) << "disabled, it binds nothing";
    depth.SetEnabled(true);
    depth.Render(camera, player);
    EXPECT_EQ(BoundTexture(DEPTH_BUFFER_SAMPLER), GLIdOf(depth.GetTexture()));
    // The cone around the line of sight covers the middle of the screen; the
    // corners stay clear.
    EXPECT_EQ(Channel(Texel(depth.GetTarget(), 32, 32), 1), 255) << Hex(Texel(depth.GetTarget(), 32, 32));
    EXPECT_EQ(Hex(Texel(depth.GetTarget(), 0, 0)), Hex(Rgba(0, 0, 0, 255)));
    mGame->EndFrame();
    EXPECT_TRUE(mGame->mErrors.empty());
}

TEST(DepthBufferShape, IsALensAndAConeOfNinetyPositions)
{
    float shape[DepthBuffer::kShapeVertices * 3];
    DepthBuffer::BuildShape(shape);
    // The lens: 38 points four units behind the player, radius at most 1.5707964.
    for (int i = 0; i < 38; ++i)
    {
        EXPECT_FLOAT_EQ(shape[3 * i + 2], -4.0f) << i;
        EXPECT_LE(std::hypot(shape[3 * i], shape[3 * i + 1]), 1.5707964f + 1e-6f) << i;
    }
    // The cone: pairs of radius 1 at -4 and radius 4 at 46, closing the circle.
    for (int i = 38; i < 90; i += 2)
    {
        EXPECT_NEAR(std::hypot(shape[3 * i], shape[3 * i + 1]), 1.0f, 1e-5f) << i;
        EXPECT_FLOAT_EQ(shape[3 * i + 5], 46.0f) << i;
        EXPECT_NEAR(std::hypot(shape[3 * i + 3], shape[3 * i + 4]), 4.0f, 1e-5f) << i;
    }
    EXPECT_NEAR(shape[3 * 38], shape[3 * 88], 1e-5f);
    EXPECT_NEAR(shape[3 * 38 + 1], shape[3 * 88 + 1], 1e-5f);
}
} // namespace
