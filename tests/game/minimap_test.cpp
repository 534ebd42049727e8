// The minimap's components and script classes driven by real scripts
// through the product's simulation: the room plan's layout against a Python
// transcription of its rules, room symbols of removed entities, the Map's
// reveal by the multiplier against a Python count of the disc, bad input,
// and on Mesa the frame's build and draw of the minimap.

#include "support/glgametest.h"
#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "game/world/mapcomponent.h"
#include "game/world/minimapcomponent.h"
#include "renderlib/terrain/minimaprenderer.h"
#include "simlib/entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Everything Python prints for the commands.
std::string PythonAnswer(const std::string& folder, const char* script, const std::string& commands)
{
    // The commands pass through a file to Python's standard input. With "-" as the script, Python
    // takes its program from there, so the same helper also runs a one-line program. The output is
    // returned with its line ends, which callers must allow for in their comparisons.
    const std::string input = folder + "/minimap_reference_input.txt";
    if (FILE* f = std::fopen(input.c_str(), "w"))
    {
        std::fputs(commands.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = popen(("python3 " + std::string(script) + " < " + input).c_str(), "r"))
    {
        char buffer[4096];
        while (std::fgets(buffer, sizeof(buffer), p))
            out += buffer;
        pclose(p);
    }
    return out;
}

// Shared by the fixture without a renderer and the one that draws. World gives the map its size
// before the minimap is added. Walker makes an entity with a transform and a minimap icon, named
// 'walker' unless the caller gives another name.
const char* const kWorldScript = R"(
    function Update() end
    function PushEntityEvent() end
    function OnPhysicsCollision() end
    -- The world entity with its map, road manager and minimap.
    function World(w, h)
        local e = TheSim:CreateEntity()
        e:AddTransform()
        local m = e:AddMap()
        e:AddRoadManager()
        e:AddMapLayerManager()
        m:SetSize(w, h)
        local mm = e:AddMiniMap()
        return e, m, mm
    end
    function Walker(x, z, icon)
        local e = TheSim:CreateEntity()
        local t = e:AddTransform()
        t:SetPosition(x, 0, z)
        local i = e:AddMiniMapEntity()
        i:SetIcon(icon or 'walker')
        return e, i, t
    end
)";

// Runs the game without a renderer, so its tests look at the minimap's rooms, symbols, icons and
// settings rather than at pixels.
class MiniMapTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        mData.Write("scripts/main.lua", kWorldScript);
        Start(std::make_unique<cWildlornGame>(mServices.Get()));
    }
    // Null means that the global is no entity or that the entity has no minimap.
    MiniMapComponent* MiniMapOfGlobal(const char* name)
    {
        Entity* entity = EntityOfGlobal(name);
        return entity ? entity->GetComponent<MiniMapComponent>() : nullptr;
    }
    // The rooms' places as "name x y" lines, in the order added.
    static std::string Places(const MiniMapComponent& minimap, const std::vector<std::string>& names)
    {
        std::ostringstream out;
        for (const std::string& name : names)
        {
            const InteriorMiniMapRoom* room = minimap.FindRoom(name.c_str());
            out << name << " ";
            // A room that does not exist and one that was never placed both print "none". The
            // numbers otherwise have to be formatted as the reference prints them, since the two
            // texts are compared whole.
            if (!room || room->NeedsPlacement())
                out << "none\n";
            else
                out << room->GetX() << " " << room->GetY() << "\n";
        }
        return out.str();
    }
};

// Each plan is described twice, in Lua and in the reference's commands, and the printed places
// must agree. The boolean flags of a connection have no counterpart in the commands, so they must
// not move a room. The same holds for the connection from the unknown room 'x' in the third plan.
// The two last numbers of some rooms, such as 2 and 1, are passed on in their "room" line.
TEST_F(MiniMapTest, ThePlanIsLaidOutAsThePythonTranscriptionOfItsRulesLaysItOut)
{
    // Each case: the script's calls and the same plan in the reference's commands.
    const struct
    {
        const char* script;
        const char* commands;
        std::vector<std::string> rooms;
    } cases[] = {
        {"mm:AddInteriorMapRoom('p', 't', 15, 10, 1, 1, true, true)"
         "mm:AddInteriorMapRoom('b', 't', 15, 10, 1, 1, true, false)"
         "mm:ConnectInteriorsNorthToSouth('p', 'b', false, false, false)",
         "room p 15 10\nroom b 15 10\nplayer p\nns p b\n",
         {"p", "b"}},
        {"mm:AddInteriorMapRoom('p', 't', 15, 10, 1, 1, true, true)"
         "mm:AddInteriorMapRoom('c', 't', 15, 10, 1, 1, true, false, 2, 1)",
         "room p 15 10\nroom c 15 10 2 1\nplayer p\n",
         {"p", "c"}},
        {"mm:AddInteriorMapRoom('a', 't', 20, 8, 1, 1, true, false)"
         "mm:AddInteriorMapRoom('p', 't', 12, 12, 1, 1, true, true)"
         "mm:AddInteriorMapRoom('c', 't', 30, 6, 1, 1, false, false)"
         "mm:AddInteriorMapRoom('d', 't', 9, 9, 1, 1, false, false)"
         "mm:AddInteriorMapRoom('e', 't', 9, 9, 1, 1, false, false, 0, 3)"
         "mm:ConnectInteriorsEastToWest('p', 'a', false, false, false)"
         "mm:ConnectInteriorsNorthToSouth('a', 'c', true, false, false)"
         "mm:ConnectInteriorsEastToWest('d', 'p', false, true, false)"
         "mm:ConnectInteriorsNorthToSouth('c', 'd', false, false, true)"
         "mm:ConnectInteriorsNorthToSouth('x', 'p', false, false, false)",
         "room a 20 8\nroom p 12 12\nroom c 30 6\nroom d 9 9\nroom e 9 9 0 3\nplayer p\new p a\nns a c\new d p\n"
         "ns c d\n",
         {"a", "p", "c", "d", "e"}},
        {"mm:SetInteriorMapRoomScale(0.5) mm:AddInteriorMapRoom('p', 't', 10, 10, 1, 1, true, true)"
         "mm:SetInteriorMapRoomScale(2) mm:SetPlayerRoomDimensions(20, 5)"
         "mm:AddInteriorMapRoom('b', 't', 10, 10, 1, 1, true, false)"
         "mm:AddInteriorMapRoom('g', 't', 10, 10, 1, 1, true, false, 1, 2)"
         "mm:ConnectInteriorsEastToWest('b', 'p', false, false, false)",
         "room p 10 10\nscale 2\ndims 20 5\nroom b 10 10\nroom g 10 10 1 2\nplayer p\new b p\n",
         {"p", "b", "g"}},
    };
    // Each plan gets a new world whose rooms are cleared first, so no case builds on another. The
    // plan is laid out twice to show that a second pass leaves the rooms where the first put them.
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(std::string("world, map, mm = World(4, 4) mm:DestroyInteriorMapRooms()") + c.script +
                      " mm:PositionPrefabMapSymbols() mm:PositionPrefabMapSymbols()"),
                  "");
        MiniMapComponent* minimap = MiniMapOfGlobal("world");
        ASSERT_NE(minimap, nullptr);
        EXPECT_EQ(Places(*minimap, c.rooms), PythonAnswer(mData.Folder().Path(), WL_MINIMAP_REFERENCE, c.commands))
            << c.script;
    }
}

// Room b lies 33 units along x from the player's room. The symbol must end at 6003 + 33 = 6036
// although the plan is laid out twice; adding the room's place to the stored sum on each pass
// would give 6069.
TEST_F(MiniMapTest, SymbolsFollowTheirRoomOnceHoweverOftenThePlanIsLaidOut)
{
    ASSERT_EQ(Run(R"(
        world, map, mm = World(4, 4)
        walker = Walker(6003, 5998)
        interiors = world:AddInteriorManager()
        interiors:SetCurrentCenterPos2d(6000, 6000)
        mm:AddInteriorMapRoom('p', 't', 15, 10, 1, 1, true, true)
        mm:AddInteriorMapRoom('b', 't', 15, 10, 1, 1, true, false)
        mm:ConnectInteriorsNorthToSouth('p', 'b', false, false, false)
    )"),
              "");
    // The frames let the entities and the minimap start up before symbols are added.
    Frames(2);
    ASSERT_EQ(Run("mm:AddPrefabMapSymbol('b', walker:GetGUID()) mm:AddPrefabMapSymbol('b', 123456789)"
                  "mm:AddPrefabMapSymbol('nowhere', walker:GetGUID())"
                  "mm:PositionPrefabMapSymbols() mm:PositionPrefabMapSymbols()"),
              "");
    MiniMapComponent* minimap = MiniMapOfGlobal("world");
    ASSERT_NE(minimap, nullptr);
    const InteriorMiniMapRoom* b = minimap->FindRoom("b");
    ASSERT_NE(b, nullptr);
    // Three symbols were requested, but one names a GUID that no entity has and another a room
    // that does not exist. The check is fatal because the lines below read the first symbol.
    ASSERT_EQ(b->GetSymbols().size(), 1u) << "unknown GUIDs and rooms add nothing";
    // Against the dormant centre (0, 0): the walker's place, then the room's.
    EXPECT_FLOAT_EQ(b->GetSymbols()[0].x, 6003.0f + 33.0f);
    EXPECT_FLOAT_EQ(b->GetSymbols()[0].y, 5998.0f);
}

// Symbols refer to entities by GUID, and an entity may go away while its symbols stay in their
// rooms. Collecting icons must then pass over them in every frame, not only in the first one after
// the removal.
TEST_F(MiniMapTest, ASymbolOfARemovedEntityIsSkippedEveryFrame)
{
    ASSERT_EQ(Run(R"(
        world, map, mm = World(4, 4)
        walker = Walker(1, 2)
        other = Walker(3, 4, 'other')
        mm:AddInteriorMapRoom('p', 't', 15, 10, 1, 1, true, true)
        mm:AddInteriorMapRoom('b', 't', 15, 10, 1, 1, true, false)
    )"),
              "");
    Frames(2);
    ASSERT_EQ(Run("mm:AddPrefabMapSymbol('p', walker:GetGUID()) mm:AddPrefabMapSymbol('b', other:GetGUID())"
                  "mm:AddPrefabMapSymbol('b', walker:GetGUID()) mm:PositionPrefabMapSymbols()"),
              "");
    MiniMapComponent* minimap = MiniMapOfGlobal("world");
    ASSERT_NE(minimap, nullptr);
    std::vector<MiniMapIcon> icons;
    minimap->CollectIcons(true, icons);
    // The order is room p's walker, then room b's other and walker. An entity has one place on the
    // plan, so both walker icons show the place set by its later symbol, the one in room b.
    ASSERT_EQ(icons.size(), 3u) << "the walker twice";
    EXPECT_EQ(icons[0].mPlanX, icons[2].mPlanX) << "its later symbol's place";
    ASSERT_EQ(Run("walker:Retire()"), "");
    Frames(2);
    for (int frame = 0; frame < 10; ++frame)
    {
        // The vector still holds the earlier icons when it is passed in, so a size of 1 also shows
        // that CollectIcons replaces the contents instead of adding to them.
        minimap->CollectIcons(true, icons);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].mIcon.GetHash(), HashedString("other").GetHash());
        Frame();
    }
}

// The fraction of the multiplier is dropped: 3.7 reveals a radius of 3, which is 29 tiles, and 5
// reveals 81. A multiplier of 1.5, NaN or -4 leaves the player's own tile alone. For 1e6 any
// radius that covers the 15 by 15 grid gives the same 225 tiles, and the table uses 30.
TEST_F(MiniMapTest, TheMapRevealsTheDiscOfTheMinimapsMultiplierAsPythonCountsIt)
{
    ASSERT_EQ(Run(R"(
        world, map, mm = World(15, 15)
        map:Fill(2)
        map:Finalize(0)
        player = TheSim:CreateEntity()
        player:AddTag('player')
        player:AddTransform():SetPosition(0, 0, 0)
        pi, pj = map:GetTileXYAtPoint(0, 0, 0)
    )"),
              "");
    // With an odd size the origin's tile is not simply w / 2, so the map is asked for the centre
    // and the same numbers are handed to Python.
    const int pi = int(Number("pi")), pj = int(Number("pj"));
    const struct
    {
        float multiplier;
        int radius;
    } cases[] = {{3.7f, 3}, {5.0f, 5}, {1.5f, 0}, {1e6f, 30}, {NAN, 0}, {-4.0f, 0}};
    for (const auto& c : cases)
    {
        char script[160];
        // std::to_string would print NaN as a word, which Lua reads as an undefined global. The
        // expression 0/0 produces the value itself.
        std::snprintf(script, sizeof(script), "map:ResetVisited() mm:SetRevealRadiusMultiplier(%s)",
                      std::isnan(c.multiplier) ? "0/0" : std::to_string(c.multiplier).c_str());
        ASSERT_EQ(Run(script), "");
        // The reset cleared the grid, so the tiles counted below were revealed during these frames
        // with the new multiplier.
        Frames(2);
        char python[200];
        std::snprintf(python, sizeof(python),
                      "print(sum(1 for x in range(15) for y in range(15) if (x-%d)**2 + (y-%d)**2 <= %d**2))", pi, pj,
                      c.radius);
        const std::string count = PythonAnswer(mData.Folder().Path(), "-", python);
        // Counts tile by tile through the script rather than asking for the map's running total,
        // so the check covers the tiles themselves.
        int visited = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 15; ++x)
                visited +=
                    Number("map:TileVisited(" + std::to_string(x) + ", " + std::to_string(y) + ") and 1 or 0") == 1.0;
        // Python's print ends its line, so the newline is added to this side instead of being
        // stripped from the other.
        EXPECT_EQ(std::to_string(visited) + "\n", count) << c.multiplier;
    }
}

// The same calls run once before the first frame and once after, since the minimap is initialised
// in between and takes another path through them. Among them are NaN and huge numbers, 5000
// revealed areas, unknown rooms and GUIDs, and a chain of 10000 rooms closed into a ring, on which
// a layout that does not remember the rooms it has placed would never end.
TEST_F(MiniMapTest, BadInputAndCallsBeforeInitialisationChangeNothingAndStopNothing)
{
    const char* calls[] = {
        "mm:Zoom(1e12)",
        "mm:Focus(0/0, 0, 1)",
        "mm:Offset(1e30, 0)",
        "mm:SetRevealRadiusMultiplier(1e6)",
        "for i = 1, 5000 do mm:ShowArea(i, 0, i, 30) end",
        "mm:AddInteriorMapRoom('nan', 't', 0/0, 0/0, 0/0, 0/0, true, false)",
        "for i = 1, 10000 do mm:AddInteriorMapRoom('r' .. i, 't', 15, 10, 1, 1, true, i == 1) end "
        "for i = 1, 9999 do mm:ConnectInteriorsNorthToSouth('r' .. i, 'r' .. (i + 1), false, false, false) end "
        "mm:ConnectInteriorsEastToWest('r10000', 'r1', false, false, false) mm:PositionPrefabMapSymbols()",
        "mm:AddPrefabMapSymbol('r1', 4000000000)",
        "mm:RebuildLayer(3, 10, 20) mm:RebuildLayer(259, 0, 0) mm:AddRenderLayer(77) mm:AddRenderLayer(-1)",
        "mm:ResetOffset() mm:EnableFogOfWar(false) mm:ClearRevealedAreas(true) mm:ToggleVisibility()",
    };
    ASSERT_EQ(Run("world, map, mm = World(8, 8)"), "");
    for (const char* call : calls)
        EXPECT_EQ(Run(call), "") << call;
    // These frames initialise the minimap, so whatever the first round left waiting is also worked
    // through here.
    Frames(2);
    for (const char* call : calls)
        EXPECT_EQ(Run(call), "") << call;
    EXPECT_EQ(Number("mm:GetTextureHandle()"), -1.0) << "no renderer in a run without one";
    EXPECT_EQ(Run("assert(mm:IsVisible() == false)"), "");
    // Several calls came too early in the first round, yet the message appears once.
    EXPECT_EQ(LogCount("before the minimap was initialised does nothing"), 1u) << "logged once";
    // The name is the second argument: one alone is the interpreter's argument error.
    EXPECT_NE(Run("mm:SetEffects('shaders/minimap.vsh')").find("bad argument"), std::string::npos);
    // The multiplier is read back as it was set, so a limit on the revealed radius does not alter
    // the stored value.
    EXPECT_EQ(Run("mm:SetInteriorMapRoomScale(0.5) assert(mm:GetRevealRadiusMultiplier() == 1e6)"), "");
}

// A minimap may sit on an entity that has no map at all. The two frames must pass with one message
// and not one per frame, and laying out a plan without a player room is likewise logged and
// otherwise ignored.
TEST_F(MiniMapTest, AWorldWithoutAMapKeepsAnEmptyMinimap)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform() mm = e:AddMiniMap() mm:PositionPrefabMapSymbols()"), "");
    Frames(2);
    EXPECT_EQ(LogCount("the world has no Map"), 1u);
    EXPECT_EQ(LogCount("with no player room does nothing"), 1u);
    EXPECT_EQ(Number("mm:GetZoom()"), 3.0) << "the zoom a minimap starts with";
}

// Runs the same world script with a real renderer. The images have to exist as files before the
// game starts, because Start loads them through a prefab and only then names them to the minimap.
class MiniMapFrameTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        // The icon atlas has a single element, "walker", that covers the whole texture; its name
        // matches the icon Walker sets by default.
        ASSERT_EQ(RunTools("vtex", "os.makedirs('images', exist_ok=True)\n"
                                   "open('images/visited.tex', 'wb').write(vtex.solid('rgba', 2, 2, (255, 255, 255, "
                                   "255)))\n"
                                   "open('images/icons.tex', 'wb').write(vtex.solid('rgba', 64, 64, (255, 0, 0, "
                                   "255)))\n"
                                   "open('images/icons.xml', 'w').write('<Atlas><Texture filename=\"icons.tex\"/>"
                                   "<Elements><Element name=\"walker\" u1=\"0\" v1=\"0\" u2=\"1\" v2=\"1\"/>"
                                   "</Elements></Atlas>')\n"),
                  0);
        // The shared script is turned into a std::string first, because two plain character
        // pointers cannot be joined with +. Start loads the prefab before SetEffects and AddAtlas
        // use its files, and adds the same atlas twice on purpose.
        mData.Write("scripts/main.lua", std::string(kWorldScript) + R"(
            function Start()
                TheSim:RegisterPrefab('minimap', {
                    {type = 'SHADER', file = 'shaders/minimap.vsh'},
                    {type = 'IMAGE', file = 'images/visited.tex'},
                    {type = 'ATLAS', file = 'images/icons.xml'},
                }, {})
                TheSim:LoadPrefabs({'minimap'})
                world, map, mm = World(6, 5)
                map:Fill(2)
                map:Finalize(0)
                mm:SetEffects(nil, 'shaders/minimap.vsh')
                mm:AddAtlas('images/icons.xml')
                mm:AddAtlas('images/icons.xml')
                player = Walker(0, 0)
                player:AddTag('player')
            end
        )");
        StartOnGL();
    }
};

// The first two frames build the renderer and its map texture while the minimap is still hidden.
// It is then made visible, and three more frames build the fog and list the icons.
TEST_F(MiniMapFrameTest, TheFrameBuildsTheMinimapThenDrawsItsFogAndIcons)
{
    mGame->Update(1.0f / 30.0f);
    mGame->Render(0, true);
    mGame->Update(1.0f / 30.0f);
    mGame->Render(0, true);
    Entity* world = EntityOfGlobal("world");
    ASSERT_NE(world, nullptr);
    MiniMapComponent* minimap = world->GetComponent<MiniMapComponent>();
    ASSERT_NE(minimap, nullptr);
    ASSERT_NE(minimap->GetRenderer(), nullptr);
    EXPECT_EQ(minimap->GetRenderer()->GetAtlases().size(), 1u) << "the same atlas twice is listed once";
    // The texture has 4 texels per tile along each side: 6 * 4 = 24 wide and 5 * 4 = 20 high for
    // the 6 by 5 map.
    EXPECT_EQ(minimap->GetRenderer()->GetMapTextureWidth(), 24u);
    EXPECT_EQ(minimap->GetRenderer()->GetMapTextureHeight(), 20u);
    EXPECT_NE(Number("mm:GetTextureHandle()"), -1.0);
    // A minimap starts hidden, so one toggle shows it. The assert inside the script stops the test
    // here if that ever changes, before the fog and icon checks could mislead.
    ASSERT_EQ(Run("mm:ToggleVisibility() assert(mm:IsVisible())"), "");
    for (int i = 0; i < 3; ++i)
    {
        mGame->Update(1.0f / 30.0f);
        mGame->Render(0, true);
    }
    EXPECT_TRUE(minimap->GetRenderer()->IsFogBuilt());
    // One Walker was created, so exactly one icon is in the drawing order even though its atlas
    // was added twice.
    EXPECT_EQ(minimap->GetRenderer()->GetIconOrder().size(), 1u) << "the player's icon";
}
} // namespace
