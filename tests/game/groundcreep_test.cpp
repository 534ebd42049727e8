// Ground creep and flooding on the world entity, driven by real scripts
// through the product's simulation: spawners hearing "creepactivate" through
// the script's PushEntityEvent, the creep and flood strings before and after
// initialisation, the modes and setters, the log lines, what a world without
// a Map does, and the path finder paying for creep.

#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "game/world/flooding.h"
#include "game/world/groundcreep.h"
#include "simlib/entity.h"
#include "systemlib/persistentstorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Starts the game on a script of helper functions, so that a test only has to call World and
// Spawner, step some frames and look at the result.
class CreepFloodTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // World leaves its handles in the globals world, mapc, gc and fl, where later chunks find
        // them. Leaving out its map argument still makes a map; only an explicit false does not.
        // Spawner files each entity in Ents under its guid, and events keeps what was pushed in
        // order of arrival.
        mData.Write("scripts/main.lua", R"(
            function Update() end
            function OnPhysicsCollision() end
            events = {}
            function PushEntityEvent(guid, event)
                events[#events + 1] = event .. ' ' .. guid
            end
            -- A 20 x 20 map of land (type 2) with the sea (60) in column 0
            -- and a tidal flat (45) in columns 1 to 3; tile (i, j) is
            -- centred on ((i - 10) * 4, (j - 10) * 4).
            function World(creep, flood, map)
                world = TheSim:CreateEntity()
                world:AddTransform()
                world:AddRoadManager()
                world:AddMapLayerManager()
                if map ~= false then
                    local m = world:AddMap()
                    m:SetSize(20, 20)
                    m:Fill(2)
                    m:SetImpassableType(1)
                    for j = 0, 19 do
                        m:SetTile(0, j, 60)
                        for i = 1, 3 do m:SetTile(i, j, 45) end
                    end
                    mapc = m
                end
                if creep then gc = world:AddGroundCreep() end
                if flood then fl = world:AddFlooding() end
            end
            function Spawner(x, z, r)
                local e = TheSim:CreateEntity()
                e:AddTransform():SetPosition(x, 0, z)
                local s = e:AddGroundCreepEntity()
                if r then s:SetRadius(r) end
                Ents = Ents or {}
                Ents[e:GetGUID()] = {guid = e:GetGUID(), spawner = s}
                return e, s
            end
        )");
        // The storage has to be in its slot before the game is built; the fixture owns it, since
        // the slot takes only a bare pointer.
        mStorage = std::make_unique<PersistentStorage>();
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }
    // The script's point triple at the centre of map tile (i, j).
    static std::string At(int i, int j)
    {
        // Tiles are 4 units wide and tile (10, 10) is centred on the origin, so At(11, 10) gives
        // "4, 0, 0".
        return std::to_string((i - 10) * 4) + ", 0, " + std::to_string((j - 10) * 4);
    }

    std::unique_ptr<PersistentStorage> mStorage;
};
} // namespace

TEST_F(CreepFloodTest, SpawnersWithinRadiusPlusTwoHearCreepActivate)
{
    // From (5, 0, 0) the first spawner is exactly 5 away and still counts, while the second is
    // about 11.2 away with a reach of 2. The trigger at z = 8.5 turns this round: the first is 8.5
    // away, the second only 1.5. A NaN radius fails every comparison, so the last spawner is never
    // found.
    ASSERT_EQ(Run(R"(
        World(true, false)
        a = Spawner(0, 0, 3)        -- reach 5: heard from (5, 0, 0) inclusive
        b = Spawner(0, 10, 0)       -- reach 2
        c = Spawner(30, 0, 1e30)    -- heard from anywhere
        d = Spawner(-30, 0, 0/0)    -- never heard
        local none = gc:GetTriggeredCreepSpawners(0, 500, 1e9)
        assert(type(none) == 'table' and #none == 1, 'only the huge radius')
        local got = gc:GetTriggeredCreepSpawners(5, 0, 0)
        assert(#got == 2 and got[1].guid == a:GetGUID() and got[2].guid == c:GetGUID(), #got)
        gc:TriggerCreepSpawners(0, 0, 8.5)
    )"),
              "");
    // Two events in all: the queries before the trigger found spawners too, but only
    // TriggerCreepSpawners pushes events.
    EXPECT_EQ(Run("assert(#events == 2, #events)\n"
                  "assert(events[1] == 'creepactivate ' .. b:GetGUID(), events[1])\n"
                  "assert(events[2] == 'creepactivate ' .. c:GetGUID(), events[2])\n"),
              "");
}

TEST_F(CreepFloodTest, CreepGrowsRoundASpawnerAndTheStringComesBackInANewWorld)
{
    // The world already has a layer manager; adding it again is how the test gets a handle to it.
    // The creep needs exactly one render layer before it steps, and an interval of 0 lets a few
    // frames be enough.
    ASSERT_EQ(Run(R"(
        World(true, false)
        layer = world.components and nil
        local lm = world:AddMapLayerManager()
        gc:AddRenderLayer(lm:CreateRenderLayer(1, 'levels/tiles/creep.xml', 'images/creep.tex', 'images/noise.tex'))
        gc:SetUpdateInterval(0)
        Spawner(0, 0, 8)
        empty = gc:GetAsString()
    )"),
              "");
    EXPECT_EQ(String("empty"), "") << "no grid before initialisation";
    Frames(6);
    // With radius 8, tile (11, 10) is 4 units from the spawner and tile (14, 10) is 16 units away.
    // Points off the map count as free of creep. The string is base64 of two bytes a tile: 800
    // bytes make 267 groups of three, so 1068 characters.
    ASSERT_EQ(Run("assert(gc:OnCreep(" + At(10, 10) + ") and gc:OnCreep(" + At(11, 10) +
                  "))\n"
                  "assert(not gc:OnCreep(" +
                  At(14, 10) +
                  ") and not gc:OnCreep(1e30, 0, 0/0))\n"
                  "saved = gc:GetAsString()\n"
                  "assert(#saved == math.ceil(20 * 20 * 2 / 3) * 4, #saved)"),
              "");
    // Kept on the C++ side, because the reset below throws away the Lua state that holds the
    // global.
    const std::string saved = String("saved");
    // A new world loads it before its creep is initialised.
    ASSERT_EQ(Run("TheSim:Reset()"), "");
    // The reset waits for a frame; a world made before it would be lost with the old simulation.
    Frames(1);
    ASSERT_EQ(Run("World(true, false)\n"
                  "gc:SetFromString('" +
                  saved + "')\n"),
              "");
    Frames(2);
    EXPECT_EQ(String("gc:GetAsString()"), saved);
    // This world has no spawner yet, so the creep here can only come from the string.
    EXPECT_EQ(Number("gc:OnCreep(" + At(11, 10) + ") and 1 or 0"), 1.0);
    // Without its one render layer the creep does not step, and says so once.
    ASSERT_EQ(Run("gc:SetUpdateInterval(0) Spawner(-20, -20, 8)"), "");
    Frames(5);
    EXPECT_EQ(LogCount("mRenderLayers.size() == 1"), 1u);
    EXPECT_EQ(String("gc:GetAsString()"), saved);
    // Bad strings change nothing and say why.
    ASSERT_EQ(
        Run("gc:SetFromString('AAAA') gc:SetFromString('**not base64**') gc:SetFromString(string.rep('A', 100000))"),
        "");
    EXPECT_EQ(LogCount("decoded_string.length() == data_size"), 3u);
    EXPECT_EQ(String("gc:GetAsString()"), saved);
}

TEST_F(CreepFloodTest, WithoutAMapCreepAndFloodingDoNothingAndSayItOnce)
{
    // Each call here meets the missing map in its own way: setters do nothing, questions answer
    // false, and the centre point returns no values at all, which is why select counts them
    // instead of comparing with nil.
    ASSERT_EQ(Run(R"(
        World(true, true, false)
        gc:SetUpdateInterval(0)
        fl:SetIsPositionFlooded(0, 0, 0, true)
        fl:SetPositionPuddleSource(0, 0, 0)
        fl:SetIsPositionBlocked(0, 0, 0, true, true)
        fl:GetTileData(0, 0)
        assert(fl:OnFlood(0, 0, 0) == false and gc:OnCreep(0, 0, 0) == false)
        assert(select('#', fl:GetTileCenterPoint(0, 0, 0)) == 0)
        assert(fl:GetAsString() == '')
    )"),
              "");
    Frames(4);
    // One line for each component, however many calls and frames ran into the missing map.
    EXPECT_EQ(LogCount("GroundCreep: no Map"), 1u);
    EXPECT_EQ(LogCount("Flooding: no Map"), 1u);
}

TEST_F(CreepFloodTest, TheTideFillsTheFlatAndFloodModeMakesPuddlesOnLand)
{
    // The mode pair 1, 1 is the tide mode a new component starts in. The frequency is compared
    // with a tolerance, because 0.005 has no exact binary form.
    ASSERT_EQ(Run(R"(
        World(false, true)
        fl:SetTargetDepth(3)
        assert(fl:GetTargetDepth() == 3)
        local r, a = fl:GetModeData()
        assert(r == 1 and a == 1)
        assert(math.abs(fl:GetSpawnerFrequency() - 0.005) < 1e-9)
    )"),
              "");
    Frames(12);
    // The sea's cells are sources held at depth 3, and the flat beside them
    // has taken water; land never does in tide mode.
    ASSERT_EQ(Run("assert(fl:OnFlood(" + At(0, 5) +
                  "), 'the sea')\n"
                  "assert(fl:OnFlood(" +
                  At(1, 5) +
                  "), 'the flat')\n"
                  "assert(not fl:OnFlood(" +
                  At(8, 5) +
                  "), 'land')\n"
                  "local x, y, z = fl:GetTileCenterPoint(" +
                  At(8, 5) +
                  ")\n"
                  "assert(x == -7 and y == 0 and z == -19, x .. ' ' .. z)\n"
                  "assert(select('#', fl:GetTileCenterPoint(1e30, 0, 0/0)) == 0)\n"),
              "");
    // Raised from 0.005 to 1, so that 12 frames are enough for water to reach the tile that is
    // checked.
    ASSERT_EQ(Run("fl:SetSpawnerFrequency(1) fl:ChangeToFloodMode()"), "");
    Frames(12);
    // Flood mode swaps the roles: land, which stayed dry in the tide, can now hold puddles, and
    // the sea cells that were sources are blocked.
    ASSERT_EQ(Run(R"(
        local r, a = fl:GetModeData()
        assert(r == 0 and a == 0)
        assert(fl:OnFlood()" +
                  At(8, 5) + R"(), 'a puddle on land')
        assert(not fl:OnFlood()" +
                  At(0, 5) + R"(), 'the sea is blocked')
    )"),
              "");
    // A mode pair with equal values runs no fill: the puddles stay.
    ASSERT_EQ(Run("saved = fl:GetAsString() fl:SetModeData(1, 1) fl:SetModeData(0, 0)"), "");
    Frames(1);
    EXPECT_EQ(Number("fl:OnFlood(" + At(8, 5) + ") and 1 or 0"), 1.0);
    // SetModeData(0, 1) makes the next update apply the flood fill.
    ASSERT_EQ(Run("fl:SetModeData(0, 1) local r, a = fl:GetModeData() assert(r == 0 and a == 1)"), "");
    Frames(1);
    EXPECT_EQ(Run("local r, a = fl:GetModeData() assert(r == 0 and a == 0)"), "");
}

TEST_F(CreepFloodTest, FloodSettersStringsAndTheTileLine)
{
    // Only the last depth of the loop shows in the result: 2.9 is cut down to 2, not rounded, and
    // the odd values before it leave no trace. A negative depth becomes 0. The NaN and huge
    // settings are then left in place for the first frames to run with.
    ASSERT_EQ(Run(R"(
        World(false, true)
        for _, d in ipairs({-3, 0/0, 1e30, -1e30, 2.9}) do fl:SetTargetDepth(d) end
        assert(fl:GetTargetDepth() == 2)
        fl:SetTargetDepth(-3)
        assert(fl:GetTargetDepth() == 0)
        fl:SetUpdateInterval(0/0)
        fl:SetSpawnerFrequency(0/0)
        fl:SetModeData(0/0, 1e300)
    )"),
              "");
    Frames(2);
    // The mode goes back to 1, 1 after the odd pair above. The point (-8, 0, 0) lies in the same
    // flood cell as (-7.9, 0.5). With a target depth of 0, marking that cell flooded still does
    // not make OnFlood true. The string covers 40 x 40 cells of two bytes: 3200 bytes, so 1067
    // groups and 4268 characters.
    ASSERT_EQ(Run(R"(
        fl:SetModeData(1, 1)
        fl:GetTileData(0/0, 1e30)
        fl:GetTileData(-1e300, 5)
        fl:GetTileData(-7.9, 0.5)
        -- A blocked cell: a puddle source there does nothing; unblocked it is dry.
        fl:SetIsPositionBlocked(-8, 0, 0, true, true)
        fl:SetPositionPuddleSource(-8, 0, 0)
        fl:SetIsPositionBlocked(-8, 0, 0, false, false)
        fl:SetIsPositionFlooded(-8, 0, 0, true)
        assert(fl:OnFlood(-8, 0, 0) == false, 'wet at depth 0')
        s = fl:GetAsString()
        assert(#s == math.ceil(40 * 40 * 2 / 3) * 4, #s)
        fl:SetFromString('AAAA')
        fl:SetFromString('')
        assert(fl:GetAsString() == s)
    )"),
              "");
    // The line of the cell under (-7, 0), flood cell (17, 21) of map tile
    // (8, 10), blocked by the tide fill.
    EXPECT_EQ(LogCount("17,21 inRadius: 1 TILE TYPE: 2  mFloodType: 1  mDist: 0  mDepth: 0 "), 1u);
    EXPECT_EQ(LogCount("inRadius:"), 1u) << "points off the grid log nothing";
    EXPECT_EQ(LogCount("decoded_string.length() == data_size"), 2u);
}

TEST_F(CreepFloodTest, AFloodStringGivenBeforeInitialisationSuppressesTheTideFill)
{
    // Every cell wet at depth 5 but for the first, a source.
    ASSERT_EQ(Run(R"(
        local b64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
        local bytes = {}
        for k = 1, 40 * 40 do bytes[#bytes + 1] = 2 bytes[#bytes + 1] = 0x51 end
        bytes[1] = 4
        local out = {}
        for k = 1, #bytes, 3 do
            local a, b, c = bytes[k], bytes[k + 1] or 0, bytes[k + 2] or 0
            local n = a * 65536 + b * 256 + c
            local q = {math.floor(n / 262144) % 64, math.floor(n / 4096) % 64, math.floor(n / 64) % 64, n % 64}
            local count = (bytes[k + 2] and 4) or (bytes[k + 1] and 3) or 2
            for i = 1, 4 do out[#out + 1] = i <= count and b64:sub(q[i] + 1, q[i] + 1) or '=' end
        end
        text = table.concat(out)
        World(false, true)
        fl:SetFromString(text)
        fl:SetModeData(1, 1)
    )"),
              "");
    // The given string is only held at this point; there is no grid to write out until the first
    // frame.
    ASSERT_EQ(Run("assert(fl:GetAsString() == '')"), "");
    Frames(1);
    // No tide fill ran: the land cells far from the window kept their water.
    EXPECT_EQ(Number("fl:OnFlood(" + At(19, 19) + ") and 1 or 0"), 1.0);
}

TEST_F(CreepFloodTest, ThePathFinderGoesRoundCreepUnlessToldToIgnoreIt)
{
    // Radius 4 reaches the centres of the four direct neighbours, which are 4 units away, but not
    // the diagonal ones at about 5.7.
    ASSERT_EQ(Run(R"(
        World(true, false)
        pf = world:AddPathfinder()
        local lm = world:AddMapLayerManager()
        gc:AddRenderLayer(lm:CreateRenderLayer(1, 'levels/tiles/creep.xml', 'images/creep.tex', 'images/noise.tex'))
        gc:SetUpdateInterval(0)
        Spawner(0, 0, 4)
    )"),
              "");
    Frames(4);
    // A plus of creep round tile (10, 10).
    ASSERT_EQ(Run("for _, t in ipairs({{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}}) do\n"
                  "  assert(gc:OnCreep((t[1] - 10) * 4, 0, (t[2] - 10) * 4), t[1] .. ',' .. t[2]) end\n"
                  "assert(not gc:OnCreep(" +
                  At(9, 9) +
                  "))\n"
                  "assert(not pf:IsClear(" +
                  At(5, 10) + ", " + At(15, 10) +
                  "))\n"
                  "assert(pf:IsClear(" +
                  At(5, 10) + ", " + At(15, 10) +
                  ", {ignorecreep = true}))\n"
                  "around = pf:SubmitSearch(" +
                  At(5, 10) + ", " + At(15, 10) +
                  ")\n"
                  "through = pf:SubmitSearch(" +
                  At(5, 10) + ", " + At(15, 10) + ", {ignorecreep = true})\n"),
              "");
    Frames(4);
    // Two steps are just the start and the end, so a third means the path turned. Checking the
    // points is not enough, since a leg between two free points could still cut across the creep;
    // so each leg is tested as well.
    ASSERT_EQ(Run(R"(
        assert(pf:GetSearchStatus(around) == 1 and pf:GetSearchStatus(through) == 1)
        local a, t = pf:GetSearchResult(around).steps, pf:GetSearchResult(through).steps
        assert(#t == 2, 'straight across when creep is ignored: ' .. #t)
        assert(#a > 2, 'round the creep: ' .. #a)
        for _, s in ipairs(a) do assert(not gc:OnCreep(s.x, 0, s.z), s.x .. ',' .. s.z) end
        for k = 2, #a do
            assert(pf:IsClear(a[k - 1].x, 0, a[k - 1].z, a[k].x, 0, a[k].z), 'no leg crosses creep')
        end
    )"),
              "");
}
