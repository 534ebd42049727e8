// Lights and light watchers, driven by scripts through the product's
// simulation: calculated radii and light samples against a plain Python
// reference, colour round trips, the "lightsource" tag, the light pass's
// list, and watchers fed scripted samples and real lights.

#include "support/pythonreference.h"
#include "gamefixture.h"

#include "game/components/render/light.h"
#include "renderlib/passes/lightbuffer.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace
{
// The reference's output lines for the input lines, each as numbers.
std::vector<std::vector<double>> Reference(const TempFolder& folder, const std::string& input)
{
    // Callers match the rows to their input by position, so each checks the row count before
    // indexing.
    return RunPythonReference(folder, WL_LIGHT_REFERENCE, input);
}

// Each case goes through both the C++ function and the reference, and the two results are
// compared.
TEST(LightRadius, CalculatedRadiiMatchTheReferenceOverTheRangeAndItsEnds)
{
    struct Case
    {
        float radius, falloff, intensity;
    };
    // Inside (0, 1), at its ends and beyond them, where the radius itself is used.
    const Case cases[] = {{1, 1, 0.5f}, {4, 2, 0.8f},     {3, 1, 0.02f},   {2, 1, 0.999f}, {2, 1, 0.001f},
                          {5, 3, 0.3f}, {10, 0.5f, 0.9f}, {0.5f, 4, 0.1f}, {7, 1, 1.0f},   {7, 1, 1.5f},
                          {7, 1, 0.0f}, {7, 1, -2.0f},    {2, 2, 0.05f}};
    TempFolder folder;
    std::string input;
    // std::to_string writes six decimals, enough for these values: 0.999f goes out as "0.999000".
    for (const Case& c : cases)
        input += "radius " + std::to_string(c.radius) + " " + std::to_string(c.falloff) + " " +
                 std::to_string(c.intensity) + "\n";
    const auto rows = Reference(folder, input);
    // The loop below indexes rows by case, so a short reply has to end the test here.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const float r = CalculateLightRadius(c.radius, c.falloff, c.intensity);
        // The tolerance grows with the radius, because a float result is held against a double. An
        // expected 7 may be off by about 1.4e-4, while the constant 1e-6 keeps a margin near zero.
        EXPECT_NEAR(r, rows[i][0], 2e-5 * rows[i][0] + 1e-6)
            << "radius " << c.radius << " falloff " << c.falloff << " intensity " << c.intensity;
    }
    // Values that are not numbers never make a radius that culls nothing.
    EXPECT_EQ(CalculateLightRadius(3, 1, NAN), 3.0f);
    // With a NaN or negative falloff just the finiteness is checked, so the value itself may
    // change without failing here.
    EXPECT_TRUE(std::isfinite(CalculateLightRadius(3, NAN, 0.5f)));
    EXPECT_TRUE(std::isfinite(CalculateLightRadius(3, -1, 0.5f)));
}

class LightTest : public GameFixture
{
protected:
    // The script keeps its state in globals, since later Run chunks and the C++ lookups read them
    // by name. PushEntityEvent drops every event but the two light ones and stores "guid:event",
    // the form the watcher tests compare. Lamp returns the entity first and its light second.
    void SetUp() override
    {
        GameFixture::SetUp();
        Start(R"LUA(
            function Update() end
            events = {}
            function PushEntityEvent(guid, event)
                if event == "enterlight" or event == "enterdark" then
                    events[#events + 1] = guid .. ":" .. event
                end
            end
            function Lamp(x, y, z)
                local e = TheSim:CreateEntity()
                e:AddTransform():SetPosition(x, y, z)
                return e, e:AddLight()
            end
        )LUA");
    }
    // Takes the name of the global holding the entity, not the light. The result is null when
    // there is no entity or it has no Light, so callers assert on it before use.
    Light* LightOfGlobal(const char* name)
    {
        Entity* entity = EntityOfGlobal(name);
        return entity ? entity->GetComponent<Light>() : nullptr;
    }
};

TEST_F(LightTest, ANewLightHasItsDefaultsAndColoursRoundTripThroughBytes)
{
    // Run returns the Lua error text, so an empty string means that every assert in the chunk
    // held. A component of 0.5 is stored as byte 128 and reads back as 128 / 255, about 0.502,
    // hence the tolerance on green. lamp and light are left global for the checks that follow.
    ASSERT_EQ(Run(R"LUA(
        lamp, light = Lamp(0, 0, 0)
        assert(light:GetCalculatedRadius() == 1 and light:GetRadius() == 1)
        assert(light:GetFalloff() == 1 and light:GetIntensity() == 1)
        local r, g, b = light:GetColour()
        assert(r == 0 and g == 0 and b == 0)
        assert(light:IsEnabled() == true and light:GetDisableOnSceneRemoval() == true)
        assert(not lamp:HasTag("lightsource"), "the tag comes with the first Enable(true)")
        light:SetColour(1, 0.5, 0)
        r, g, b = light:GetColour()
        assert(r == 1 and math.abs(g - 128 / 255) < 1e-6 and b == 0, r .. " " .. g .. " " .. b)
        light:Enable(true)
        assert(lamp:HasTag("lightsource"))
        light:Enable(false)
        assert(not lamp:HasTag("lightsource") and light:IsEnabled() == false)
        light:SetDisableOnSceneRemoval(false)
        assert(light:GetDisableOnSceneRemoval() == false)
    )LUA"),
              "");
    Light* light = LightOfGlobal("lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetColour(), PackedColour(255, 128, 0, 255));
    EXPECT_EQ(light->GetLightType(), 0);
    EXPECT_EQ(light->GetLayer(), 10);
    // Both component hashes are pinned to literals, so a changed id fails here even if the C++
    // code still agrees with itself.
    EXPECT_EQ(Light::ComponentID().GetHash(), 0xB7134338u);
    EXPECT_EQ(LightWatcher::ComponentID().GetHash(), 0x8A4EF7A6u);

    // Out-of-range numbers are bytes too, and bad types and layers are neither drawn nor sampled.
    ASSERT_EQ(Run(R"LUA(
        light:SetColour(2, 0/0, -1)
        light:SetLightType(1e30)
        light:SetLightLayer(0/0)
        light:SetRadius(3)
        light:SetFalloff(1)
        light:SetIntensity(0.5)
        assert(math.abs(light:GetCalculatedRadius() - 3 * 3.3185834) < 1e-4, light:GetCalculatedRadius())
        light:SetIntensity(1.5)
        assert(light:GetCalculatedRadius() == 3)
    )LUA"),
              "");
    // These bytes follow from scaling by 255, adding a half, cutting toward zero and keeping the
    // low eight bits: 2 gives 510.5, then 510, then 254; -1 gives -254.5, then -254, then 2. NaN
    // becomes 0.
    EXPECT_EQ(light->GetColour(), PackedColour(254, 0, 2, 255));
    EXPECT_EQ(light->GetLightType(), 0);
    // The layer was 10 before, so 0 shows that the NaN replaced it and was not just ignored.
    EXPECT_EQ(light->GetLayer(), 0);
    EXPECT_NE(Run("light:SetRadius('far')").find("number expected, got string"), std::string::npos);
}

TEST_F(LightTest, SamplesMatchTheReferenceInLayerOrder)
{
    // Each scene: the lights (x y z radius falloff intensity r g b type layer),
    // then the points sampled.
    struct Scene
    {
        // Each row needs all eleven numbers, as the Lua line below is formatted from l[0] to
        // l[10].
        std::vector<std::vector<float>> lights;
        std::vector<Vector3> points;
    };
    // A light of falloff 1 and intensity 0.5 reaches 3.3185834 times its radius. In the first
    // scene that is about 6.6 for radius 2, well short of the 20 units to the point; in the
    // second, (2, 0, 2) is about 2.8 away and so inside.
    const Scene scenes[] = {
        // No light near: the ambient alone.
        {{{20, 0, 0, 2, 1, 0.5f, 255, 255, 255, 0, 10}}, {{0, 0, 0}}},
        // A light at the point, above it, and at distances within its radius.
        {{{0, 0, 0, 2, 1, 0.5f, 255, 200, 100, 0, 10}}, {{0, 0, 0}, {0, 5, 0}, {1, 0, 0}, {0, 0, 3}, {2, 0, 2}}},
        // Intensity 1: full weight anywhere within the radius.
        {{{1, 0, 1, 3, 2, 1, 128, 128, 128, 0, 10}}, {{0, 0, 0}, {3.5f, 0, 1}}},
        // A subtraction on layer 0 comes before an addition on layer 1, and a
        // multiplication on layer 2 after both; the listed order is not the order.
        {{{0, 0, 0, 4, 1, 0.5f, 255, 255, 255, 0, 1},
          {0, 0, 0, 4, 1, 0.5f, 0, 255, 0, 2, 2},
          {1, 0, 0, 4, 1, 0.5f, 255, 0, 0, 1, 0}},
         {{0, 0, 0}, {2, 0, 1}, {-3, 0, 0}}},
        // Two additive lights either side: the direction is their weighted mean.
        {{{-2, 1, 0, 4, 1, 0.6f, 255, 255, 255, 0, 10}, {3, 0, 0, 5, 2, 0.4f, 255, 0, 255, 0, 10}},
         {{0, 0, 0}, {1, 0, 2}}},
    };
    ASSERT_EQ(Run("TheSim:SetAmbientColour(40, 50, 60)"), "");
    // The reference is given the simulation's own brightness figure, so this test covers the
    // sampling and not how a colour turns into a brightness.
    const float ambient = GetSim().GetAmbientBrightness();
    TempFolder folder;
    std::string input;
    std::vector<std::pair<size_t, Vector3>> samples;
    for (size_t s = 0; s < std::size(scenes); ++s)
    {
        // Nothing else in the input marks where a new scene starts.
        input += "ambient " + std::to_string(ambient) + "\n";
        for (const auto& l : scenes[s].lights)
        {
            input += "light";
            for (float v : l)
                input += " " + std::to_string(v);
            input += "\n";
        }
        for (const Vector3& p : scenes[s].points)
        {
            input += "point " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
            // Points alone produce rows, so samples lines up with the reference's output one to
            // one and remembers the scene of each row.
            samples.emplace_back(s, p);
        }
    }
    const auto rows = Reference(folder, input);
    ASSERT_EQ(rows.size(), samples.size());

    // Runs on across the scenes: the inner loop stops at the first sample of another scene, and
    // the next scene resumes there.
    size_t row = 0;
    for (size_t s = 0; s < std::size(scenes); ++s)
    {
        std::string code = "scene = {}\n";
        for (const auto& l : scenes[s].lights)
        {
            char line[512];
            // The colours are listed as bytes and divided by 255 because SetColour takes
            // fractions. The do block keeps e and l local to one lamp, while the global scene
            // holds the entities for retiring later.
            snprintf(line, sizeof(line),
                     "do local e, l = Lamp(%g, %g, %g) l:SetRadius(%g) l:SetFalloff(%g) l:SetIntensity(%g) "
                     "l:SetColour(%g / 255, %g / 255, %g / 255) l:SetLightType(%g) l:SetLightLayer(%g) "
                     "scene[#scene + 1] = e end\n",
                     l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10]);
            code += line;
        }
        ASSERT_EQ(Run(code), "");
        Frames(1); // new entities join the awake lists at the end of a step
        for (; row < samples.size() && samples[row].first == s; ++row)
        {
            const Vector3& p = samples[row].second;
            // Column 0 is the brightness, columns 1 to 3 the direction.
            const std::vector<double>& want = rows[row];
            char call[128];
            snprintf(call, sizeof(call), "TheSim:GetLightAtPoint(%g, %g, %g)", p.x, p.y, p.z);
            EXPECT_NEAR(Number(call), want[0], 1e-5) << "scene " << s << " point " << row;
            std::vector<const Light*> scratch;
            // The script call is checked for brightness alone, so the same point is sampled again
            // in C++ to compare the direction.
            const LightSample sample =
                SampleLightAtPoint(*GetSim().GetEntityManager(), p, GetSim().GetAmbientBrightness(), scratch);
            EXPECT_NEAR(sample.mAmbient, ambient, 1e-7);
            EXPECT_NEAR(sample.mDirection.x, want[1], 1e-5) << "scene " << s << " point " << row;
            EXPECT_NEAR(sample.mDirection.y, want[2], 1e-5) << "scene " << s << " point " << row;
            EXPECT_NEAR(sample.mDirection.z, want[3], 1e-5) << "scene " << s << " point " << row;
        }
        // The scenes share the space around the origin, so these lamps have to go before the next
        // scene's are made, or they would add to its samples.
        ASSERT_EQ(Run("for _, e in ipairs(scene) do e:Retire() end"), "");
        Frames(1);
    }
}

TEST_F(LightTest, DisabledAndNonsenseLightsAddNothingAndNeverCrash)
{
    // White makes a light that would reach about 6.6 units, and each lamp but the distant one and
    // the misplaced one then has a single setting spoiled. With a black ambient, a lamp at the
    // origin that still counted would show as a brightness above 0 at x = 0.5.
    ASSERT_EQ(Run(R"LUA(
        TheSim:SetAmbientColour(0, 0, 0)
        local function White(x, z)
            local e, l = Lamp(x, 0, z)
            l:SetColour(1, 1, 1)
            l:SetIntensity(0.5)
            l:SetRadius(2)
            return e, l
        end
        local _, off = White(0, 0)
        off:Enable(false)
        local _, nanRadius = White(0, 0)
        nanRadius:SetRadius(0/0)
        local _, none = White(0, 0)
        none:SetIntensity(0)
        local _, nanFalloff = White(0, 0)
        nanFalloff:SetFalloff(0/0)
        local _, badType = White(0, 0)
        badType:SetLightType(7)
        local _, farAway = White(1e30, 0)
        local _, nanPlace = Lamp(0/0, 0, 0/0)
    )LUA"),
              "");
    // Without this step the lamps would not yet be awake, and a reading of zero would prove
    // nothing.
    Frames(1);
    EXPECT_EQ(Number("TheSim:GetLightAtPoint(0.5, 0, 0)"), 0.0);
    // 1e300 fits a Lua number but overflows a float, so the point is bad on two axes.
    EXPECT_EQ(Number("TheSim:GetLightAtPoint(0/0, 0, 1e300)"), 0.0);
    EXPECT_NE(Run("TheSim:GetLightAtPoint('x', 0, 0)").find("number expected, got string"), std::string::npos);
    // The dot call passes 5 as the object itself, which tests the check on self and not on the
    // coordinates.
    EXPECT_NE(Run("Sim.GetLightAtPoint(5, 0, 0, 0)").find("Sim expected"), std::string::npos);
    // Steps the simulation on with the odd lights still in place; getting through is the check.
    Frames(2);
}

TEST_F(LightTest, TheLightPassGetsTheEnabledLightsAtTheirWorldTranslation)
{
    ASSERT_EQ(Run(R"LUA(
        parent = TheSim:CreateEntity()
        parent:AddTransform():SetPosition(10, 0, 0)
        child, light = Lamp(1, 2, 3)
        child:SetParent(parent)
        light:SetColour(1, 0.5, 0.25)
        light:SetIntensity(0.5)
        light:SetLightType(2)
        light:SetLightLayer(4)
        local _, off = Lamp(0, 0, 0)
        off:Enable(false)
        local _, bad = Lamp(0, 0, 0)
        bad:SetLightType(3)
    )LUA"),
              "");
    Frames(1);
    std::vector<PassLight> lights;
    GetSim().CollectPassLights(lights);
    // Three lamps exist: the disabled one and the one of type 3 must both be left out.
    ASSERT_EQ(lights.size(), 1u);
    const PassLight& p = lights[0];
    // The parent's 10 plus the child's own 1.
    EXPECT_FLOAT_EQ(p.mPosition.x, 11.0f);
    EXPECT_FLOAT_EQ(p.mPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(p.mPosition.z, 3.0f);
    // Red sits in the low byte: 1, 0.5 and 0.25 become FF, 80 and 40. The top byte is 0 here,
    // although the light's own colour has alpha 255.
    EXPECT_EQ(p.mColour, 0x004080FFu);
    EXPECT_EQ(p.mType, LIGHT_MULTIPLY);
    EXPECT_EQ(p.mLayer, 4);
    EXPECT_FLOAT_EQ(p.mIntensity, 0.5f);
    EXPECT_NEAR(p.mCalculatedRadius, 3.3185834f, 1e-5);
}

TEST_F(LightTest, AWatcherFedSamplesGivesExactlyTheEventsItsThresholdsImply)
{
    struct Case
    {
        float light, dark;
        std::vector<float> samples;
        const char* events; // "L" enterlight, "D" enterdark, per switching sample
    };
    // A watcher starts in the light, and its state picks the threshold that counts. In the first
    // case 0.2 and 0.08 change nothing, 0.04 darkens, 0.08 is still under the light threshold, and
    // 0.12 lights it again: "DL".
    const Case cases[] = {
        {0.1f, 0.05f, {0.2f, 0.08f, 0.04f, 0.08f, 0.12f}, "DL"},
        // Exactly at a threshold switches.
        {0.1f, 0.05f, {0.05f, 0.1f, 0.05f}, "DLD"},
        {0.1f, 0.05f, {0.0500001f, 0.0999999f}, ""},
        // A first sample at or below the dark threshold darkens at once.
        {0.1f, 0.05f, {0.0f, 0.0f, 1.0f}, "DL"},
        // Thresholds in the other order flip on every sample between them.
        {0.05f, 0.1f, {0.08f, 0.08f, 0.08f}, "DLD"},
        {0.3f, 0.3f, {0.3f, 0.3f}, "DL"},
        // A sample that is not a number changes nothing.
        {0.1f, 0.05f, {NAN, NAN}, ""},
    };
    for (const Case& c : cases)
    {
        // A fresh entity per case restores the starting state. No frame runs inside the loop, so
        // the watcher sees the scripted samples alone.
        ASSERT_EQ(Run("events = {} watched = TheSim:CreateEntity() watched:AddTransform() "
                      "watcher = watched:AddLightWatcher()"),
                  "");
        Entity* entity = EntityOfGlobal("watched");
        ASSERT_NE(entity, nullptr);
        LightWatcher* w = entity->GetComponent<LightWatcher>();
        ASSERT_NE(w, nullptr);
        w->SetLightThreshold(c.light);
        w->SetDarkThreshold(c.dark);
        const std::string guid = std::to_string(entity->GetGUID());
        std::string want;
        // For guid 7, "DL" becomes "7:enterdark,7:enterlight,", with a comma after the last event
        // too.
        for (const char* e = c.events; *e; ++e)
            want += guid + (*e == 'L' ? ":enterlight," : ":enterdark,");
        SimTime now;
        for (float s : c.samples)
        {
            LightSample sample;
            sample.mIntensity = s;
            w->OnSample(sample, now);
            now += SimTime::kTickLength;
        }
        // concat leaves no comma at the end, so one is added to match the expected text, except
        // when there were no events.
        ASSERT_EQ(Run("got = table.concat(events, ',') .. (#events > 0 and ',' or '')"), "");
        lua_getglobal(L, "got");
        EXPECT_EQ(std::string(lua_tostring(L, -1)), want) << "thresholds " << c.light << " " << c.dark;
        // The string was copied for the comparison above, so its Lua value can be dropped now.
        lua_settop(L, 0);
        ASSERT_EQ(Run("watched:Retire()"), "");
    }
}

TEST_F(LightTest, AWatcherFollowsRealLightsTickByTick)
{
    ASSERT_EQ(Run(R"LUA(
        TheSim:SetAmbientColour(0, 0, 0)
        walker = TheSim:CreateEntity()
        walker:AddTransform():SetPosition(5, 0, 5)
        watcher = walker:AddLightWatcher()
        assert(watcher:IsInLight() == true)
    )LUA"),
              "");
    Frames(2); // the first update comes once the new entity is awake
    // The lamp is put 3 units along +z from the walker, within its reach of about 13, so the angle
    // checked later is 90 degrees.
    ASSERT_EQ(Run(R"LUA(
        assert(#events == 1 and events[1] == walker:GetGUID() .. ":enterdark", table.concat(events, ","))
        assert(watcher:IsInLight() == false)
        assert(select('#', watcher:GetLightAngle()) == 0, "no angle in the dark")
        assert(watcher:GetTimeInLight() == 0)
        lamp, light = Lamp(5, 0, 8)
        light:SetColour(1, 1, 1)
        light:SetRadius(4)
        light:SetIntensity(0.5)
    )LUA"),
              "");
    // The lamp has to wake before it can light the walker, so the lit time is checked against a
    // range and not an exact number of ticks.
    Frames(3);
    ASSERT_EQ(Run(R"LUA(
        assert(#events == 2 and events[2] == walker:GetGUID() .. ":enterlight", table.concat(events, ","))
        assert(watcher:IsInLight() == true and watcher:GetTimeInDark() == 0)
        local angle = watcher:GetLightAngle()
        assert(math.abs(angle - 90) < 1e-3, angle)
        local t = watcher:GetTimeInLight()
        assert(t >= 0.03 and t < 0.11, t)
        local v = watcher:GetLightValue()
        assert(math.abs(v - TheSim:GetLightAtPoint(5, 0, 5)) < 1e-6, v)
        light:Enable(false)
    )LUA"),
              "");
    // One step is enough here, as the lamp is already awake and switching it off leaves the walker
    // in the black ambient.
    Frames(1);
    EXPECT_EQ(Number("#events"), 3.0);
}
} // namespace
