// Interiors: where their grids stand against a Python reference, the tile,
// point and navigation queries around them, rooms by handle, the shared
// room meshes, the script class, and the minimap's room records.
#include "game/world/interiormanager.h"
#include "game/world/interiorminimaproom.h"

#include "support/logcapture.h"
#include "support/pythonreference.h"
#include "support/scriptedgametest.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

namespace
{
// Must differ from 255, which GetTile and GetTileAtPoint give where no room lies.
constexpr uint8_t kFloor = 7;
// Distances from a room's centre, on both sides of its edges. The Python reference answers for the
// same list in the same order, and its answers are matched by index, so the two lists have to be
// changed together.
const float kProbes[] = {-48.5f, -47.5f, -44.0f, -42.0f, 0.0f, 39.9f, 40.0f, 40.5f};

// Buffers by handle with their vertex counts; textures "walls.tex" and "floor.tex" are loaded.
class CountingDevice : public TerrainDevice
{
public:
    ResourceHandle FindTexture(const char* name) override
    {
        // Made a std::string so that == compares the characters; on two char pointers it would
        // compare addresses.
        const std::string n = name;
        return n == "walls.tex" ? 11 : n == "floor.tex" ? 12 : INVALID_RESOURCE_HANDLE;
    }
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void*) override
    {
        EXPECT_EQ(stride, 20u);
        mLive[mNext] = count;
        return mNext++;
    }
    void ReleaseVertexBuffer(ResourceHandle handle) override { EXPECT_EQ(mLive.erase(handle), 1u) << handle; }
    std::map<ResourceHandle, uint32_t> mLive;
    ResourceHandle mNext = 1;
};

// mDevice and mMapGrid are declared before mManager, so they outlive it. The manager releases its
// buffers through the device when it is destroyed.
class InteriorManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mMapGrid.Resize(100, 100);
        mManager = std::make_unique<InteriorManager>();
        mManager->Attach(&mDevice);
        // The floor type is set before a centre is given, so the grids built later are filled with
        // it. SetMap is left to the tests, which call it at different points.
        mManager->SetInteriorTile(kFloor);
    }
    TempFolder mFolder;
    LogCapture mLog;
    CountingDevice mDevice;
    TileGrid mMapGrid;
    std::unique_ptr<InteriorManager> mManager;
};

TEST_F(InteriorManagerTest, IsTheRegisteredComponent)
{
    // Hash and name are both pinned, so a change to either one fails here.
    EXPECT_EQ(InteriorManager::ComponentID().GetHash(), 0x11C33E21u);
    EXPECT_STREQ(mManager->GetName(), "InteriorManager");
}

TEST_F(InteriorManagerTest, GridsStandWhereThePythonReferencePutsThem)
{
    // Fractions on both sides of zero tell rounding down from cutting off: -0.5 becomes -1 with
    // the first and 0 with the second. The last centre is large enough to strain float precision.
    const float centres[][2] = {{1000.7f, -500.2f}, {0.0f, 0.0f},         {-0.5f, 0.75f},
                                {-300.5f, 260.25f}, {-1000.0f, -2000.0f}, {123456.9f, -654321.1f}};
    std::ostringstream input;
    // Nine significant digits bring a float back exactly. With the stream's default of six,
    // 123456.9 would reach the script as 123457.
    input.precision(9);
    for (const auto& c : centres)
        input << c[0] << " " << c[1] << " 100 100\n";
    const auto reference = RunPythonReference(mFolder, WL_INTERIOR_REFERENCE, input.str());
    // Two rows come back per centre: row 2k holds origin x, origin z, offset x and offset y, and
    // row 2k + 1 one inside flag per probe. The sizes are asserted because the rows are indexed
    // below.
    ASSERT_EQ(reference.size(), 2 * std::size(centres));
    mManager->SetMap(&mMapGrid);
    for (size_t k = 0; k < std::size(centres); ++k)
    {
        const float cx = centres[k][0], cz = centres[k][1];
        ASSERT_TRUE(mManager->SetCurrentCenterPos2d(cx, cz));
        // Far from the room, the dormant one never answers for it.
        ASSERT_TRUE(mManager->SetDormantCenterPos2d(cx + 5000.0f, cz));
        const TileGrid& grid = *mManager->GetCurrentGrid();
        const auto& r = reference[2 * k];
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(grid.mOriginX, r[0]) << cx;
        EXPECT_EQ(grid.mOriginZ, r[1]) << cz;
        EXPECT_EQ(grid.Width(), 21u);
        EXPECT_EQ(grid.mTileSize, 4.0f);
        int32_t ox, oy;
        mManager->GetCurrentOffset(ox, oy);
        EXPECT_EQ(ox, r[2]) << cx;
        EXPECT_EQ(oy, r[3]) << cz;
        // Offset queries at and one past each edge.
        const struct
        {
            // A room is 21 tiles wide, so 0 and 20 are its first and last tile, while -1 and 21
            // lie just outside and give 255.
            int32_t dx, dy;
            uint8_t mType;
        } tiles[] = {{0, 0, kFloor}, {20, 20, kFloor}, {0, 20, kFloor}, {-1, 0, 255},
                     {0, -1, 255},   {21, 0, 255},     {0, 21, 255},    {-1, -1, 255}};
        for (const auto& t : tiles)
            EXPECT_EQ(mManager->GetTile(ox + t.dx, oy + t.dy), t.mType) << cx << " " << t.dx << "," << t.dy;
        // Centre queries at the probes.
        const auto& inside = reference[2 * k + 1];
        ASSERT_EQ(inside.size(), std::size(kProbes));
        for (size_t p = 0; p < std::size(kProbes); ++p)
        {
            // The probe is added to both axes, so the points run along the room's diagonal and one
            // flag answers for x and z together.
            const Vector3 point(cx + kProbes[p], 0.0f, cz + kProbes[p]);
            EXPECT_EQ(mManager->GetTileAtPoint(point), inside[p] != 0 ? kFloor : 255) << cx << " " << kProbes[p];
            // Navigation data must exist exactly where the reference puts a tile.
            EXPECT_EQ(mManager->GetNavAtPoint(point) != nullptr, inside[p] != 0) << cx << " " << kProbes[p];
        }
    }
}

TEST_F(InteriorManagerTest, AMovedCentreKeepsEveryQueryInStep)
{
    ASSERT_TRUE(mManager->SetCurrentCenterPos2d(1000.7f, -500.2f));
    ASSERT_TRUE(mManager->SetDormantCenterPos2d(-3000.0f, 3000.0f));
    // The map comes after the centres here, the other way round from the reference test, and the
    // queries have to work all the same.
    mManager->SetMap(&mMapGrid);
    // The first pass sets the centre the room already has; the second moves it. Offset, tile,
    // navigation and search must all follow.
    for (const Vector3 centre : {Vector3(1000.7f, 0, -500.2f), Vector3(2400.25f, 0, 800.5f)})
    {
        ASSERT_TRUE(mManager->SetCurrentCenterPos2d(centre.x, centre.z));
        int32_t ox, oy;
        mManager->GetCurrentOffset(ox, oy);
        // The centre tile of the room, by offset, lies at the room's centre.
        float x = 0, z = 0;
        // The tiles run from 0 to 20, so 10 is the middle one. Its point may be off the exact
        // centre by up to one tile, 4 units.
        ASSERT_TRUE(mManager->TileToPoint(ox + 10, oy + 10, x, z));
        EXPECT_LE(std::fabs(x - centre.x), 4.0f);
        EXPECT_LE(std::fabs(z - centre.z), 4.0f);
        EXPECT_EQ(mManager->GetTileAtPoint(Vector3(x, 0, z)), kFloor);
        EXPECT_EQ(mManager->GetTile(ox + 10, oy + 10), kFloor);
        const Tile* nav = mManager->GetNavAtPoint(Vector3(x, 0, z));
        ASSERT_NE(nav, nullptr);
        EXPECT_EQ(nav->mType, 255);
        // 126 | 128 is 254: the value 126 with the top bit set as well.
        EXPECT_EQ(nav->mData, 126 | 128);
        // -5 is no answer the search should give here, so an output that was not written can be
        // told from a real one.
        int32_t fx = -5, fy = -5;
        // The start tile already has the wanted type, so the search gives it back unchanged. Type
        // 99 is nowhere in the room, so the second search fails.
        ASSERT_TRUE(mManager->FindClosestTile(ox + 3, oy + 4, kFloor, 5, fx, fy));
        EXPECT_EQ(fx, ox + 3);
        EXPECT_EQ(fy, oy + 4);
        EXPECT_FALSE(mManager->FindClosestTile(ox + 3, oy + 4, 99, 5, fx, fy));
    }
    // The dormant room answers the same way where the current one does not.
    int32_t dx, dy;
    mManager->GetDormantOffset(dx, dy);
    // The current room does not cover this tile, so the answer has to come from the dormant one.
    EXPECT_EQ(mManager->GetTile(dx, dy), kFloor);
    float x = 0, z = 0;
    EXPECT_TRUE(mManager->TileToPoint(dx + 10, dy + 10, x, z));
    EXPECT_EQ(mManager->GetTileAtPoint(Vector3(x, 0, z)), kFloor);
    // Nowhere near either: nothing, and the outputs are left alone.
    int32_t fx = -5, fy = -5;
    EXPECT_FALSE(mManager->FindClosestTile(0, 0, kFloor, 5, fx, fy));
    EXPECT_EQ(fx, -5);
    EXPECT_FALSE(mManager->TileToPoint(0, 0, x, z));
    // Taking an offset from these extremes can overflow 32 bits, and a wrapped result might land
    // inside a room. The answer has to be 255.
    EXPECT_EQ(mManager->GetTile(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()), 255);
}

TEST_F(InteriorManagerTest, CentresOutOfRangeAreRefusedAndTheOldGridKept)
{
    ASSERT_TRUE(mManager->SetCurrentCenterPos2d(100.0f, 200.0f));
    const TileGrid* before = mManager->GetCurrentGrid();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and infinity cannot become a whole-number origin. 3e9 and -2.5e9 are finite but lie
    // outside the 32-bit range of about plus or minus 2.147e9.
    const float bad[][2] = {{nan, 0}, {0, nan}, {inf, 0}, {0, -inf}, {3e9f, 0}, {0, -2.5e9f}};
    for (const auto& c : bad)
    {
        EXPECT_FALSE(mManager->SetCurrentCenterPos2d(c[0], c[1]));
        EXPECT_FALSE(mManager->SetDormantCenterPos2d(c[0], c[1]));
    }
    // A refused centre must leave pointer, origin and stored centre alone. No good dormant centre
    // was ever given, so that grid is still null.
    EXPECT_EQ(mManager->GetCurrentGrid(), before);
    EXPECT_EQ(mManager->GetCurrentGrid()->mOriginX, 100);
    EXPECT_EQ(mManager->GetDormantGrid(), nullptr);
    EXPECT_EQ(mManager->GetCurrentCenter().z, 200.0f);
    // Six bad centres, each tried on both rooms, give twelve log lines.
    EXPECT_EQ(mLog.Count("is out of range; it is not moved"), 2 * std::size(bad));
    // Queries meet bad numbers too: a point that is not finite lies in no room.
    EXPECT_EQ(mManager->GetNavAtPoint(Vector3(nan, 0, nan)), nullptr);
    EXPECT_EQ(mManager->GetTileAtPoint(Vector3(inf, 0, 0)), 255);
}

TEST_F(InteriorManagerTest, RoomsLiveByHandleAndTheSharedMeshesStayWithTheManager)
{
    // Three unit-box meshes: a back wall, two side walls and a floor.
    ASSERT_NE(mManager->GetBackWallsVB(), INVALID_RESOURCE_HANDLE);
    // Six vertices are two triangles, one flat face; the side walls need twelve for two faces.
    // at() throws if the buffer is not live.
    EXPECT_EQ(mDevice.mLive.at(mManager->GetBackWallsVB()), 6u);
    EXPECT_EQ(mDevice.mLive.at(mManager->GetSideWallsVB()), 12u);
    EXPECT_EQ(mDevice.mLive.at(mManager->GetFloorVB()), 6u);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Every row spoils just one of width, height and depth with zero, a negative, NaN or infinity,
    // and each must be refused with one log line.
    const float bad[][3] = {{0, 1, 1}, {1, -1, 1}, {1, 1, nan}, {inf, 1, 1}, {1, 0, 1}};
    for (const auto& s : bad)
        EXPECT_EQ(mManager->CreateInterior(s[0], s[1], s[2], "walls.tex", "floor.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("InteriorManager: a room of size"), std::size(bad));

    const ResourceHandle hut = mManager->CreateInterior(40, 20, 30, "walls.tex", "floor.tex");
    // Missing textures do not stop a room from being made. It gets invalid texture handles, and
    // one error is logged for each name.
    const ResourceHandle bare = mManager->CreateInterior(10, 10, 10, "nowalls.tex", "nofloor.tex");
    ASSERT_NE(hut, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(bare, INVALID_RESOURCE_HANDLE);
    const InteriorRenderData* room = mManager->GetInterior(hut);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->GetWallsTexture(), 11u);
    EXPECT_EQ(room->GetFloorTexture(), 12u);
    // The repeats keep the texture from stretching: back wall 40 / 20 = 2, side walls 30 / 20 =
    // 1.5, floor 40 / 30.
    EXPECT_FLOAT_EQ(room->GetBackWallRepeat(), 2.0f);
    EXPECT_FLOAT_EQ(room->GetSideWallRepeat(), 1.5f);
    EXPECT_FLOAT_EQ(room->GetFloorRepeat(), 40.0f / 30.0f);
    EXPECT_EQ(mManager->GetInterior(bare)->GetWallsTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("ERROR: Walls Texture nowalls.tex not found"), 1u);
    EXPECT_EQ(mLog.Count("ERROR: Floor Texture nofloor.tex not found"), 1u);

    // Releasing a room leaves every other room and the meshes.
    mManager->ReleaseInterior(bare);
    // The first release worked; the repeated one and the unknown handle only log a line, hence the
    // count of two.
    mManager->ReleaseInterior(bare);
    mManager->ReleaseInterior(987654);
    EXPECT_EQ(mLog.Count("InteriorManager: no room"), 2u);
    EXPECT_EQ(mManager->GetInterior(bare), nullptr);
    EXPECT_NE(mManager->GetInterior(hut), nullptr);
    // Still just the three shared meshes: rooms add no buffers of their own, so releasing one
    // frees none.
    EXPECT_EQ(mDevice.mLive.size(), 3u);
    EXPECT_NE(mManager->GetFloorVB(), INVALID_RESOURCE_HANDLE);
    // The manager takes the meshes and the rooms still held with it.
    mManager.reset();
    EXPECT_TRUE(mDevice.mLive.empty());
}

TEST(InteriorMiniMapRoomTest, ConnectionsFollowTheirRules)
{
    using Room = InteriorMiniMapRoom;
    // Rooms are made without a placement, so the Place calls below are the ones that count.
    auto make = [](float w, float h, uint8_t seen) {
        return std::make_unique<Room>(std::make_pair(1u, 2u), std::make_pair(HashedString("a"), HashedString("b")), w,
                                      h, 1.0f, 1.0f, seen, Room::kNoPlacement, Room::kNoPlacement);
    };
    const struct
    {
        float ax, ay, bx, by;
        // The rows show the order of the flags: always shows a link even if it is hidden, hidden
        // beats seen, and otherwise one seen room is enough.
        uint8_t seenA, seenB, hidden, always;
        bool mShown, mVertical;
        // The rows fit half the room's size plus 9 along the link: 0 + 30 / 2 + 9 = 24 across and
        // 0 + 20 / 2 + 9 = 19 upwards. On the other axis it is the mean of both rooms, as (0 + 10)
        // / 2 = 5.
        float mMidX, mMidY;
    } cases[] = {
        // Side by side: x across the gap beside the left room (width 30).
        {0, 0, 60, 10, 1, 0, 0, 0, true, false, 24, 5},
        {60, 10, 0, 0, 0, 0, 0, 0, false, false, 24, 5},
        // Above each other: y across the gap beside the lower room (height 20).
        {10, 0, 0, 50, 0, 1, 0, 0, true, true, 5, 19},
        // Equal x and y: B is the lower room.
        {5, 5, 5, 5, 1, 1, 1, 0, false, false, 5 + 24, 5},
        {0, 0, 0, 40, 0, 0, 1, 1, true, true, 0, 19},
        {0, 0, 0, 40, 0, 0, 0, 1, true, true, 0, 19},
    };
    for (const auto& c : cases)
    {
        // New rooms for each row, because a room keeps its first placement.
        auto a = make(30, 20, c.seenA), b = make(30, 20, c.seenB);
        a->Place(c.ax, c.ay);
        b->Place(c.bx, c.by);
        auto link = Room::ConnectNorthSouth(a.get(), b.get(), 1, c.hidden, c.always);
        ASSERT_NE(link, nullptr);
        // Both rooms hold the same link, each in its own slot: the first room in 1 and the second
        // in 0. For east and west the slots are 3 and 2.
        EXPECT_EQ(a->GetLink(1), link);
        EXPECT_EQ(b->GetLink(0), link);
        EXPECT_EQ(link->IsShown(), c.mShown) << c.ax << "," << c.ay;
        EXPECT_EQ(link->IsVertical(), c.mVertical) << c.ax << "," << c.ay;
        EXPECT_FLOAT_EQ(link->GetMidpointX(), c.mMidX) << c.ax << "," << c.ay;
        EXPECT_FLOAT_EQ(link->GetMidpointY(), c.mMidY) << c.ax << "," << c.ay;
        auto across = Room::ConnectEastWest(b.get(), a.get(), 0, 0, 0);
        EXPECT_EQ(b->GetLink(3), across);
        EXPECT_EQ(a->GetLink(2), across);
    }
    auto lone = make(10, 10, 0);
    // Without a second room there is nothing to connect, and the result is null on either side.
    EXPECT_EQ(Room::ConnectNorthSouth(lone.get(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(Room::ConnectEastWest(nullptr, lone.get(), 0, 0, 0), nullptr);
    // Placing moves the room and its symbols the first time only.
    lone->AddSymbol({9, 1.0f, 2.0f});
    EXPECT_TRUE(lone->NeedsPlacement());
    lone->Place(100, 200);
    // The second call changes nothing. The symbol was added at 1, 2 and moved once with the room,
    // to 101, 202.
    lone->Place(300, 400);
    EXPECT_FALSE(lone->NeedsPlacement());
    EXPECT_EQ(lone->GetX(), 100);
    EXPECT_EQ(lone->GetY(), 200);
    EXPECT_EQ(lone->GetSymbols()[0].x, 101);
    EXPECT_EQ(lone->GetSymbols()[0].y, 202);
}

class InteriorScriptTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        // The base class is set up first, because the data folder and the services used below come
        // from it. Script and storage must be in place before Start runs the game.
        ScriptedGameTest::SetUp();
        mData.Write("scripts/main.lua", "function Update() end\n");
        mStorage = std::make_unique<PersistentStorage>();
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }
    std::unique_ptr<PersistentStorage> mStorage;
};

TEST_F(InteriorScriptTest, ScriptsPlaceTheInteriorsAndMakeRooms)
{
    // One script covers good and bad input, and the empty result shows that none of it raises an
    // error. The tile type keeps its low byte, so 256 + 9 becomes 9. 0/0 is NaN, so the dormant
    // centre is refused. Neither -1 nor 1e300 names a room, so those releases leave the hut alone.
    ASSERT_EQ(Run("world = TheSim:CreateEntity()\n"
                  "interiors = world:AddInteriorManager()\n"
                  "interiors:SetInteriorTile(256 + 9)\n"
                  "interiors:SetCurrentCenterPos2d(5000.5, -5000)\n"
                  "interiors:SetDormantCenterPos2d(0/0, 3)\n"
                  "hut = interiors:CreateInterior(40, 20, 30, 'walls.tex', 'floor.tex')\n"
                  "flat = interiors:CreateInterior(40, 0, 30, 'walls.tex', 'floor.tex')\n"
                  "interiors:ReleaseInterior(-1)\n"
                  "interiors:ReleaseInterior(1e300)\n"),
              "");
    auto* manager = EntityOfGlobal("world")->GetComponent<InteriorManager>();
    ASSERT_NE(manager, nullptr);
    // 0 is a valid handle, the first one given out, so a failed creation has to be told by
    // INVALID_RESOURCE_HANDLE and not by zero.
    EXPECT_EQ(Number("hut"), 0.0);
    EXPECT_EQ(Number("flat"), double(INVALID_RESOURCE_HANDLE));
    ASSERT_NE(manager->GetCurrentGrid(), nullptr);
    EXPECT_EQ(manager->GetCurrentGrid()->mOriginX, 5000);
    EXPECT_EQ(manager->GetCurrentGrid()->At(0u)->mType, 9);
    EXPECT_EQ(manager->GetDormantGrid(), nullptr);
    EXPECT_NE(manager->GetInterior(0), nullptr);
    ASSERT_EQ(Run("interiors:ReleaseInterior(hut)"), "");
    EXPECT_EQ(manager->GetInterior(0), nullptr);
    // A wrong argument type is a script error, unlike a bad size, which only gives the invalid
    // handle.
    EXPECT_NE(Run("interiors:CreateInterior('big')"), "");
}
} // namespace
