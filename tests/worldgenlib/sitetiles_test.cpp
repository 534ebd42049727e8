// The site work on plain grids: reserved squares (the worked example, a
// negative margin, squares that do not fit), the cut between islands, land
// cut off from the start, speck clean-up, and the kinship rule.

#include "maplib/boostmap/boostmap.h"
#include "maplib/tilegrid.h"
#include "systemlib/random.h"
#include "worldgenlib/sitetiles.h"
#include "worldgenlib/worldsimactual.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Also sets the tile data to zero, so that no reserved bit is left before a test starts.
void FillType(TileGrid& grid, uint8_t type)
{
    for (uint32_t i = 0; i < grid.Width() * grid.Height(); ++i)
        *grid.At(i) = Tile(type, 0);
}

// Counts over the whole grid, so a bit set outside the expected square shows up as well.
int CountReserved(const TileGrid& grid)
{
    int n = 0;
    for (uint32_t i = 0; i < grid.Width() * grid.Height(); ++i)
        n += (grid.At(i)->mData & TileBits::kReserved) != 0;
    return n;
}
} // namespace

TEST(ReserveSquare, TheWorkedExampleReservesItsSquareAndAnswersItsMiddle)
{
    TileGrid grid;
    grid.Resize(20, 20);
    FillType(grid, 7);
    ReserveRequest r;
    // A radius of 2 gives a square of 4 by 4. The point (10.3, 10.7) is rounded to (10, 11), so
    // the square covers x 8 to 11 and y 9 to 12.
    r.radius = 2.0f;
    // Asks for the middle as the answer; without it the low corner comes back, as the test with
    // the water tile shows.
    r.centre = true;
    // The three entries land on (8, 9), (8, 10) and (8, 11). The last is 265, whose low byte is 9
    // again.
    r.tiles = {9, 0, 256 + 9};
    int32_t x = 0, y = 0;
    ASSERT_TRUE(ReserveSquare(grid, {{10.3f, 10.7f}}, r, x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 11);
    for (int32_t ty = 0; ty < 20; ++ty)
        for (int32_t tx = 0; tx < 20; ++tx)
        {
            const bool in = tx >= 8 && tx < 12 && ty >= 9 && ty < 13;
            EXPECT_EQ((grid.At(tx, ty)->mData & TileBits::kReserved) != 0, in) << tx << "," << ty;
        }
    // The list is laid x outer, y inner; 0 keeps the type, the low byte counts.
    EXPECT_EQ(grid.At(8, 9)->mType, 9);
    EXPECT_EQ(grid.At(8, 10)->mType, 7);
    EXPECT_EQ(grid.At(8, 11)->mType, 9);
    // The same square again is taken.
    EXPECT_FALSE(ReserveSquare(grid, {{10.3f, 10.7f}}, r, x, y));
}

TEST(ReserveSquare, NeverWritesOutsideTheSquareItChecked)
{
    struct Case
    {
        float px, py, radius, margin;
        bool fits;
        int reserved;
    };
    // Radius 2 reserves 4 * 4 = 16 tiles. At x = 2 the same square would start at column 0 and is
    // refused. A negative radius is accepted but reserves nothing. The largest values do not fit a
    // 32 bit integer, and a huge radius must not be cancelled by an equally huge negative margin.
    const Case cases[] = {
        {10, 10, 2, -5, true, 16},                                   // a negative margin counts as none
        {2, 10, 2, -5, false, 0},                                    // the radius alone reaches the border
        {10, 10, 50, 0, false, 0},                                   // larger than the map
        {10, 10, 1e30f, -1e30f, false, 0}, {10, 10, -3, 0, true, 0}, // no square at all
        {-40, 10, 1, 0, false, 0},                                   // a candidate off the map
        {1e20f, 1e20f, 1, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        TileGrid grid;
        grid.Resize(20, 20);
        FillType(grid, 7);
        ReserveRequest r;
        r.radius = c.radius;
        r.margin = c.margin;
        int32_t x = 0, y = 0;
        EXPECT_EQ(ReserveSquare(grid, {{c.px, c.py}}, r, x, y), c.fits) << c.px << " r " << c.radius;
        EXPECT_EQ(CountReserved(grid), c.reserved) << c.px << " r " << c.radius;
    }
}

TEST(ReserveSquare, BlockingTilesMoveItOnUnlessIgnored)
{
    TileGrid grid;
    grid.Resize(20, 20);
    FillType(grid, 7);
    // The square around (10, 10) covers 8 to 11 both ways, so this tile is its far corner and one
    // blocking tile there is enough to refuse it.
    grid.At(11, 11)->mType = 57; // water
    ReserveRequest r;
    r.radius = 2.0f;
    int32_t x = 0, y = 0;
    EXPECT_FALSE(ReserveSquare(grid, {{10, 10}}, r, x, y));
    r.ignoreMask = 8;
    EXPECT_TRUE(ReserveSquare(grid, {{10, 10}}, r, x, y));
    // The answer is the low corner, 10 - 2 = 8, because `centre` was not set.
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 8);
}

TEST(DeleteSpecifiedTiles, CutsOnlyWhereDifferentIslandsTouch)
{
    // The site grid is given the addresses of these strings, so they are declared outside the loop
    // and outlive the grids made in it.
    const std::string a = "A", b = "B";
    for (const bool apart : {false, true})
    {
        TileGrid grid;
        grid.Resize(10, 6);
        FillType(grid, 7);
        SiteGrid sites;
        sites.Reset(10, 6);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x)
                sites.mCells[y * 10 + x] = sites.KeyIndex(x < 5 ? &a : &b);
        // Both keys are on one island in the first round and on two in the second; the sites
        // themselves do not change.
        const std::map<std::string, std::string> islands = {{"A", "one"}, {"B", apart ? "two" : "one"}};
        uint32_t deleted = 0;
        ASSERT_TRUE(DeleteSpecifiedTiles(grid, sites, islands, deleted));
        // The keys meet between columns 4 and 5. Both columns are cut over six rows, 2 * 6 = 12
        // tiles, and become type 1.
        EXPECT_EQ(deleted, apart ? 12u : 0u);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x)
                EXPECT_EQ(grid.At(x, y)->mType, apart && (x == 4 || x == 5) ? 1 : 7) << x << "," << y;
    }
    // A site grid of another size than the tile grid, 3 by 4 against 4 by 4, is refused.
    TileGrid other;
    other.Resize(4, 4);
    SiteGrid sites;
    sites.Reset(3, 4);
    uint32_t deleted = 0;
    EXPECT_FALSE(DeleteSpecifiedTiles(other, sites, {}, deleted));
}

TEST(DetectDisconnect, CountsAndClosesWhatTheFloodMisses)
{
    // {rows, start x, start y, answer}; '#' type 1, '.' land 7, '~' water.
    struct Case
    {
        std::vector<std::string> rows;
        float sx, sy;
        uint32_t cut;
    };
    // In the second case a wall parts the start from (4, 1), (5, 1) and (4, 2), so the answer is
    // 3. In the last one the start lies far off the map, nothing is reached, and the three land
    // tiles count as cut off.
    const Case cases[] = {
        {{"#######", "#.....#", "#.....#", "#######"}, 2, 1, 0},
        {{"#######", "#..#..#", "#..#.##", "#######"}, 1, 1, 3},
        // Water is of types 2 to 127 too: it joins.
        {{"#######", "#.~~..#", "#.~~~.#", "#######"}, 1, 1, 0},
        {{"#####", "#...#", "#####"}, -1e30f, 0, 3},
    };
    for (const Case& c : cases)
    {
        TileGrid grid;
        const uint32_t w = static_cast<uint32_t>(c.rows[0].size()), h = static_cast<uint32_t>(c.rows.size());
        grid.Resize(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const char ch = c.rows[y][x];
                *grid.At(x, y) = Tile(ch == '#' ? 1 : ch == '~' ? 57 : 7, 0);
            }
        // Land is counted before and after, so the returned number is checked against the tiles
        // that really changed.
        uint32_t land = 0;
        for (uint32_t i = 0; i < w * h; ++i)
            land += grid.At(i)->mType == 7;
        const uint32_t cut = DetectDisconnect(grid, c.sx, c.sy);
        uint32_t after = 0;
        for (uint32_t i = 0; i < w * h; ++i)
            after += grid.At(i)->mType == 7;
        EXPECT_EQ(land - after, cut);
        EXPECT_EQ(cut, c.cut) << c.rows[1];
    }
}

// The test compares the draw that follows the call with the one after 37 * 23 = 851 plain draws
// from the same seed. A change in how many numbers the call uses up would shift what later code
// draws.
TEST(DetectDisconnect, MovesTheGeneratorOnByOneDrawPerTile)
{
    TileGrid grid;
    grid.Resize(37, 23);
    FillType(grid, 7);
    VornSrand(77);
    DetectDisconnect(grid, 5, 5);
    const int32_t after = VornRand();
    VornSrand(77);
    for (int i = 0; i < 37 * 23; ++i)
        VornRand();
    EXPECT_EQ(after, VornRand());
    // A skip of n must leave the generator where n single draws would, with a skip of 0 changing
    // nothing.
    for (const uint64_t n : {0ull, 1ull, 2ull, 12345ull})
    {
        VornSrand(5);
        VornRandSkip(n);
        const int32_t skipped = VornRand();
        VornSrand(5);
        for (uint64_t i = 0; i < n; ++i)
            VornRand();
        EXPECT_EQ(skipped, VornRand()) << n;
    }
    // The generator's period is 2^32 draws.
    VornSrand(5);
    const int32_t first = VornRand();
    VornSrand(5);
    // A skip over one full period comes back to the starting state, so the first draw repeats.
    VornRandSkip(1ull << 32);
    EXPECT_EQ(VornRand(), first);
}

// In the first two cases the middle tile (2, 2) differs from its surroundings and takes the type
// of (1, 2). In the third the odd tile is the corner (0, 0), which has no left neighbour and must
// stay as it is.
TEST(CleanSpecks, LoneTilesTakeTheirLeftNeighbourAndTheBorderStays)
{
    // {rows before, rows after}
    const std::vector<std::string> cases[][2] = {
        {{"#####", "#####", "##.##", "#####", "#####"}, {"#####", "#####", "#####", "#####", "#####"}},
        {{".....", ".....", "..#..", ".....", "....."}, {".....", ".....", ".....", ".....", "....."}},
        {{".####", "#####", "#####"}, {".####", "#####", "#####"}},
    };
    for (const auto& c : cases)
    {
        TileGrid grid;
        const uint32_t w = static_cast<uint32_t>(c[0][0].size()), h = static_cast<uint32_t>(c[0].size());
        grid.Resize(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                *grid.At(x, y) = Tile(c[0][y][x] == '#' ? 1 : 7, 0);
        CleanSpecks(grid);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                EXPECT_EQ(grid.At(x, y)->mType, c[1][y][x] == '#' ? 1 : 7) << c[0][2] << " at " << x << "," << y;
    }
}

TEST(Kinship, CanConnectFollowsTheFamilyAndTheForcedFlag)
{
    // Two families: a and b are under top1 and c is under top2, with aa, bb and cc one level below
    // them. The top nodes have no parent, and that alone makes them siblings.
    NodeData top1, top2, a, b, c, aa, bb, cc;
    a.parent = b.parent = &top1;
    c.parent = &top2;
    aa.parent = &a;
    bb.parent = &b;
    cc.parent = &c;
    struct Case
    {
        const NodeData *x, *y;
        bool kin;
    };
    // Kinship does not pass through the top level: a and c have different parents, so they are not
    // kin although top1 and top2 are. A null node is kin to nobody.
    const Case cases[] = {
        {&top1, &top2, true},                                                          // top-level nodes are siblings
        {&a, &b, true},       {&a, &aa, true},   {&aa, &a, true},  {&top1, &aa, true}, // grandparent
        {&aa, &b, true},                                                               // aunt
        {&aa, &bb, true},                                                              // cousins
        {&a, &c, false},      {&aa, &cc, false}, {&aa, &c, false}, {&a, nullptr, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CanConnect(k.x, k.y), k.kin) << (k.x - &top1) << " " << (k.y ? k.y - &top1 : -1);
    // a and b were kin as siblings above; the flag on one of them breaks the link whichever is
    // asked first.
    b.forceDisconnected = 1;
    EXPECT_FALSE(CanConnect(&a, &b));
    EXPECT_FALSE(CanConnect(&b, &a));
    // The key is the part before the colon, which is empty for ":x", and a name without a colon is
    // its own key.
    EXPECT_EQ(RegionKey("A:blank0"), "A");
    EXPECT_EQ(RegionKey(":x"), "");
    EXPECT_EQ(RegionKey("Forest"), "Forest");
}

TEST(RasteriseSites, PaintedTilesNameTheSetsOwnRegionKey)
{
    WorldSimActual world;
    BoostMap& map = world.GetMap();
    const uint8_t white[4] = {255, 255, 255, 255};
    map.AddChild("R", "", 7, white, 0);
    map.AddChild("A:x", "R", 7, white, 0);
    map.AddChild("B", "R", 9, white, 0);
    map.AddLink("A:x", "B");
    map.SetWorldSize(60, 60);
    ASSERT_TRUE(map.GenerateVoronoiMap(20));
    ASSERT_TRUE(world.ConvertToTileMap(1, false, 0));
    const std::set<std::string>& names = world.GetNames();
    // Only the two areas that hold sites give a name, "A" and "B"; their parent "R" does not
    // appear.
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(names.count("A"), 1u);
    // The set's own element is looked up because the cells are compared by address below; an equal
    // string held elsewhere would not match.
    const std::string* a = &*names.find("A");
    const SiteGrid& sites = world.GetSiteGrid();
    const TileGrid& tiles = *world.GetTileMap();
    size_t painted = 0;
    for (size_t i = 0; i < sites.mCells.size(); ++i)
        if (sites.KeyAt(i) == a)
        {
            ++painted;
            // "A:x" was added with type 7 and "B" with 9, so another type here would mean that the
            // tile and its site disagree.
            EXPECT_EQ(tiles.At(static_cast<uint32_t>(i))->mType, 7);
        }
    EXPECT_GT(painted, 0u);
    // "A:x" is the only site under key "A", so the number of cells must equal the number of points
    // the map lists for it.
    EXPECT_EQ(painted, map.GetSitePoints(*map.FindNode("A:x")).size());
}
