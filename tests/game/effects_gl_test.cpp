// Particles and shadows drawn by Mesa through the game's whole frame: what
// reaches the window read back at the places the camera puts them, and the
// draws counted by a recorder in front of the GL table: one per emitter and
// pass, one for every shadow together, none for an empty splat list, one
// for each splat of a list filled with textures of the splat bank.

#include "support/glgametest.h"

#include "game/components/render/particleemitter.h"
#include "game/components/render/shadowcomponent.h"
#include "game/components/render/splatcomponent.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/texturebank.h"
#include "renderlib/passes/postprocessor.h"
#include "simlib/camera.h"
#include "simlib/sim.h"

#include "renderlib/glrecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// A camera 10 units above the origin looking straight down, +z up the screen.
const char* const kScene = R"(
function Start()
    TheSim:RegisterPrefab('fx', {
        {type = 'IMAGE', file = 'fx/red.tex'},
        {type = 'IMAGE', file = 'fx/green.tex'},
        {type = 'SHADER', file = 'shaders/particle.vsh'},
    }, {})
    TheSim:RegisterPrefab('decals', {{type = 'SPLATS', file = 'fx/splats.zip'}}, {})
    TheSim:LoadPrefabs({'fx'})
    TheSim:SetCameraPos(0, 10, 0)
    TheSim:SetCameraDir(0, -1, 0)
    TheSim:SetCameraUp(0, 0, 1)
end
function Update(dt) end
)";

// Runs the scene above on a headless GL context and offers two ways to look at a frame:
// RecordFrame lists the draw calls it made, and ReadFrame samples its pixels at given world
// points. Tests change the scene with Run, and call Tick where the simulation has to advance
// first.
class EffectsFrameTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        mData.Write("scripts/main.lua", kScene);
        // 150 texels a side: particles are one unit square.
        std::filesystem::create_directories(mData.Folder() / "fx");
        // The script's Start loads the 'fx' prefab, so the textures must be on disk before
        // StartOnGL. The splat package is written here too, but its prefab 'decals' is only
        // registered and waits for the test that loads it.
        ASSERT_EQ(RunTools("vtex", "open('fx/red.tex', 'wb').write(vtex.solid('rgba', 150, 150, (255, 0, 0, 255)))\n"
                                   "open('fx/green.tex', 'wb').write(vtex.solid('rgba', 8, 8, (0, 255, 0, 255)))\n"
                                   "vtex.package('fx/splats.zip', [\n"
                                   "    ('splat_blue.tex', vtex.solid('rgba', 8, 8, (0, 0, 255, 255))),\n"
                                   "    ('splat_white.tex', vtex.solid('rgba', 8, 8, (255, 255, 255, 255)))])\n"),
                  0);
        // StartOnGL reports through fatal assertions, which leave only the function they occur in;
        // the wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
    void Tick() { ASSERT_TRUE(mGame->Update(1.0f / 30.0f)); }
    // One frame with a recorder in front of GL; the draws it made.
    std::vector<std::string> RecordFrame()
    {
        // The recorder is alive just for this frame, so calls made by earlier updates or by set-up
        // do not enter the counts.
        GLRecorder recorder;
        mGame->Render(0, true);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
        return recorder.CallsOf("glDrawArrays");
    }
    // The window pixel of a world point, read from the back buffer before
    // the frame is presented.
    struct Probe
    {
        Vector3 world;
        // Overwritten by each ReadFrame, so one list of probes can be read again after the scene
        // changes. Colours read as 0xRRGGBBAA, making opaque red 0xFF0000FF.
        uint32_t seen = 0;
    };
    void ReadFrame(std::vector<Probe>& probes)
    {
        const CameraView& view = mGame->GetSimulation()->GetActiveCameraView();
        // The callback samples the back buffer before presentation, since its contents are not
        // guaranteed afterwards.
        RenderReading([&] {
            for (Probe& p : probes)
            {
                float x = 0, y = 0;
                view.WorldToNDC(x, y, p.world);
                // Maps -1..1 to pixels counted from the lower left, as GL does: the world origin,
                // at (0, 0), becomes pixel (640, 360). Probes must lie strictly inside the view,
                // because a coordinate of exactly 1 gives column 1280, one past the last.
                p.seen = HeadlessGL::ReadPixel(int((x + 1) * 0.5f * 1280), int((y + 1) * 0.5f * 720));
            }
        });
    }
};

// Compares the whole recorded text, so the mode, first vertex and vertex count must all match.
size_t CountOf(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::count(calls.begin(), calls.end(), call));
}
} // namespace

TEST_F(EffectsFrameTest, ParticlesAndShadowsShowWhereTheyAreAndDisabledOrSleepingShadowsDoNot)
{
    // The three shadows stand on different sides of the particle, three units out, so that each
    // probe can be affected by one object alone. Each shadow's entity is also stored as a global,
    // for the later calls that put one to sleep and enable another.
    ASSERT_EQ(Run(R"(
        local camp = TheSim:CreateEntity()
        camp:AddTransform()
        camp:AddShadowManager():SetTexture('fx/green.tex')
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        pe:SetRenderResources('fx/red.tex', 'shaders/particle.vsh')
        pe:SetRadius(2)
        fx:CallPrefabConstructionComplete()
        pe:AddParticle(1, 0, 0, 0, 0, 0, 0)
        local function Shadowed(name, x, z)
            local e = TheSim:CreateEntity()
            e:AddTransform():SetPosition(x, 0, z)
            local s = e:AddDynamicShadow()
            s:SetSize(1, 1)
            _G[name] = e
            return s
        end
        Shadowed('lit', 3, 0)
        Shadowed('off', -3, 0):Enable(false)
        Shadowed('sleeper', 0, 3)
    )"),
              "");
    Tick();
    Tick();
    // Put to sleep after the updates, so the shadow had its chance to become active and sleep is
    // what removes it.
    mGame->GetSimulation()->GetEntityManager()->SetEntitySleeping(EntityOfGlobal("sleeper"), true);
    // The last two probes are controls: (0, 0, -3) has no object at all, and 0.7 lies beyond the
    // particle's half width of 0.5. Both must show the opaque black background.
    std::vector<Probe> probes = {{{0, 0, 0}}, {{3, 0, 0}}, {{-3, 0, 0}}, {{0, 0, 3}}, {{0, 0, -3}}, {{0.7f, 0, 0}}};
    ReadFrame(probes);
    EXPECT_EQ(probes[0].seen, 0xFF0000FFu) << "the particle, white by default, shows its texture";
    EXPECT_EQ(probes[1].seen, 0x00FF00FFu) << "the shadow";
    EXPECT_EQ(probes[2].seen, 0x000000FFu) << "the disabled shadow";
    EXPECT_EQ(probes[3].seen, 0x000000FFu) << "the sleeping entity's shadow";
    EXPECT_EQ(probes[4].seen, 0x000000FFu) << "nothing";
    EXPECT_EQ(probes[5].seen, 0x000000FFu) << "outside the one-unit quad";

    ASSERT_EQ(Run("Ents[off:GetGUID()].DynamicShadow:Enable(true)"), "");
    // No Tick comes between enabling the shadow and reading, so the change must show in the very
    // next rendered frame.
    ReadFrame(probes);
    EXPECT_EQ(probes[2].seen, 0x00FF00FFu) << "enabled again, it is back";
}

TEST_F(EffectsFrameTest, AnEmitterIsOneDrawAPassAndAllShadowsOneDrawAFrame)
{
    ASSERT_EQ(Run("camp = TheSim:CreateEntity() camp:AddTransform()"), "");
    Tick();
    // The draws of a scene with no effects. Later counts are taken relative to this list, so they
    // do not depend on how many draws the rest of the frame needs.
    const std::vector<std::string> bare = RecordFrame();
    ASSERT_EQ(Run("camp:AddSplatManager()"), "");
    Tick();
    EXPECT_EQ(RecordFrame(), bare) << "an empty splat list draws nothing";

    // The object counts differ so that each draw can be recognised by its size at six vertices a
    // quad: 3000 particles give 18000, 2000 shadows 12000, and the 100 particles without resources
    // would give 600. The particle limit of 5000 leaves room for all 3000.
    ASSERT_EQ(Run(R"(
        camp:AddShadowManager():SetTexture('fx/green.tex')
        for i = 1, 2000 do
            local e = TheSim:CreateEntity()
            e:AddTransform():SetPosition(i % 40 - 20, 0, math.floor(i / 40) - 25)
            e:AddDynamicShadow():SetSize(0.5, 0.5)
        end
        fx = TheSim:CreateEntity()
        fx:AddTransform()
        pe = fx:AddParticleEmitter()
        pe:SetMaxNumParticles(5000)
        pe:SetRenderResources('fx/red.tex', 'shaders/particle.vsh')
        pe:SetRadius(30)
        fx:CallPrefabConstructionComplete()
        for i = 1, 3000 do pe:AddParticle(1, i % 50 - 25, 0, math.floor(i / 50) - 30, 0, 0, 0) end
        -- Named resources that are not loaded: refused, and nothing to draw with.
        local ghost = TheSim:CreateEntity()
        ghost:AddTransform()
        local g = ghost:AddParticleEmitter()
        g:SetRenderResources('fx/missing.tex', 'shaders/missing.vsh')
        g:SetRadius(30)
        ghost:CallPrefabConstructionComplete()
        for i = 1, 100 do g:AddParticle(1, 0, 0, 0, 0, 0, 0) end
    )"),
              "");
    Tick();
    PostProcessor* post = mRender->GetPostProcessor();
    ASSERT_NE(post, nullptr);
    // Without a bloom target, a single emitter draw would prove nothing about the emitter staying
    // out of the bloom pass.
    ASSERT_NE(post->GetBloomTarget(), INVALID_RESOURCE_HANDLE) << "the bloom pass runs";
    std::vector<std::string> draws = RecordFrame();
    EXPECT_EQ(CountOf(draws, "glDrawArrays(0x4, 0, 18000)"), 1u) << "the emitter in the normal pass only";
    EXPECT_EQ(CountOf(draws, "glDrawArrays(0x4, 0, 12000)"), 1u) << "every shadow in one draw";
    EXPECT_EQ(CountOf(draws, "glDrawArrays(0x4, 0, 600)"), 0u) << "an emitter without its texture draws nothing";
    // The total catches what the exact counts would miss, such as a stray draw of another size:
    // one for the emitter and one for the shadows.
    EXPECT_EQ(draws.size(), bare.size() + 2);

    ASSERT_EQ(Run("pe:EnableBloomPass(true)"), "");
    draws = RecordFrame();
    EXPECT_EQ(CountOf(draws, "glDrawArrays(0x4, 0, 18000)"), 2u) << "the normal and the bloom pass";
    EXPECT_EQ(CountOf(draws, "glDrawArrays(0x4, 0, 12000)"), 1u) << "shadows only in the normal pass";
    EXPECT_EQ(draws.size(), bare.size() + 3);
}

namespace
{
// A ground square of the given half size about (x, z), as two triangles of
// positions and texture coordinates.
ResourceHandle GroundSquare(GameRenderer& renderer, float x, float z, float half)
{
    struct Vertex
    {
        float x, y, z, u, v;
    };
    // The two triangles share the diagonal from the low corner to the high one. Every vertex has y
    // = 0, which puts the square on the ground plane that the camera looks straight down on.
    const Vertex quad[6] = {{x - half, 0, z - half, 0, 0}, {x + half, 0, z - half, 1, 0},
                            {x + half, 0, z + half, 1, 1}, {x - half, 0, z - half, 0, 0},
                            {x + half, 0, z + half, 1, 1}, {x - half, 0, z + half, 0, 1}};
    // The vertex size passed here is the stride, so it must match the five packed floats of
    // Vertex.
    return renderer.CreateVertexBuffer(BUFFER_STATIC, 6, sizeof(Vertex), quad);
}
} // namespace

TEST_F(EffectsFrameTest, SplatsOfTheBankThatPrefabsLoadDrawInOrderOnTheGroundAndGoWithThePrefab)
{
    ASSERT_EQ(Run("TheSim:LoadPrefabs({'decals'}) camp = TheSim:CreateEntity() camp:AddTransform()"
                  "camp:AddSplatManager()"),
              "");
    Tick();
    // The raw pointer belongs to the entity's component and must not be used after the entity is
    // retired near the end of this test.
    SplatComponent* splats = EntityOfGlobal("camp")->GetComponent<SplatComponent>();
    ASSERT_NE(splats, nullptr);
    ASSERT_NE(splats->GetTextureBank(), nullptr) << "the game's splat bank";
    GameRenderer& renderer = *mRender->GetGameRenderer();
    TextureManager& textures = *renderer.GetTextureManager();
    // Package entries are found by their bare names, without the folder or the archive they came
    // from.
    const ResourceHandle blue = textures.Find("splat_blue.tex");
    const ResourceHandle white = textures.Find("splat_white.tex");
    ASSERT_NE(blue, INVALID_RESOURCE_HANDLE) << "the prefab's package is in the bank";
    ASSERT_NE(white, INVALID_RESOURCE_HANDLE);

    // Taken with the splat manager present but empty, so any further draws come from the splats
    // added next.
    const std::vector<std::string> bare = RecordFrame();
    // White at (2, 0) and, drawn after it, blue over its left half.
    splats->AddSplat(white, GroundSquare(renderer, 2, 0, 1));
    splats->AddSplat(blue, GroundSquare(renderer, 1, 0, 1));
    // An invalid buffer is refused when added, so the list stays at two entries and the frame
    // gains two draws rather than three.
    splats->AddSplat(blue, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(splats->GetSplats().size(), 2u) << "a splat without a buffer is refused";
    EXPECT_EQ(RecordFrame().size(), bare.size() + 2) << "one draw a splat";
    // White covers x from 1 to 3 and blue from 0 to 2. The probes fall on white alone, on the
    // overlap, on blue alone and outside both; the overlap shows that splats are drawn in the
    // order they were added.
    std::vector<Probe> probes = {{{2.5f, 0, 0.5f}}, {{1.5f, 0, -0.5f}}, {{0.5f, 0, 0}}, {{-0.5f, 0, 0}}};
    ReadFrame(probes);
    EXPECT_EQ(probes[0].seen, 0xFFFFFFFFu) << std::hex << probes[0].seen;
    EXPECT_EQ(probes[1].seen, 0x0000FFFFu) << "the later splat over the earlier " << std::hex << probes[1].seen;
    EXPECT_EQ(probes[2].seen, 0x0000FFFFu) << std::hex << probes[2].seen;
    EXPECT_EQ(probes[3].seen, 0x000000FFu) << "outside every splat " << std::hex << probes[3].seen;

    // The splats hold their textures: unloading the prefab leaves them
    // drawing, and they go with the component.
    ASSERT_EQ(Run("TheSim:UnloadPrefabs({'decals'})"), "");
    Tick();
    ReadFrame(probes);
    EXPECT_EQ(probes[1].seen, 0x0000FFFFu) << std::hex << probes[1].seen;
    // Getting the same handle back shows that the texture stayed loaded under the splats' hold,
    // though its prefab is gone.
    EXPECT_EQ(textures.Find("splat_blue.tex"), blue);
    // Retiring the entity ends the last hold on both textures. The lookups come after a Tick,
    // which gives the simulation an update in which to remove the entity.
    ASSERT_EQ(Run("camp:Retire()"), "");
    Tick();
    EXPECT_EQ(textures.Find("splat_blue.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(textures.Find("splat_white.tex"), INVALID_RESOURCE_HANDLE);
}
