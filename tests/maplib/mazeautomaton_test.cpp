/*
 * Runs the region fillers on a small generated world and checks the tiles and coarse grids they
 * produce, partly against outside models and partly by rules the result must keep. World lays out
 * the areas and blanks a tile grid; a test then seeds the shared random generator and builds a
 * TileAutomaton or a Maze on one or more sites. The automaton goes through Seed, Run and Apply,
 * while a Maze is given the grid in Run. Where written tiles are compared over several runs, the
 * grid is blanked in between, since leftovers would count as written.
 */
#include "maplib/boostmap/boostmap.h"
#include "maplib/boostmap/maze.h"
#include "maplib/boostmap/tileautomaton.h"

#include "referencerun.h"
#include "systemlib/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const uint8_t kWhite[4] = {255, 255, 255, 255};

// A laid-out world of `count` linked areas under a root, in a world of 257.
struct World
{
    BoostMap map{257, 257};
    TileGrid tiles;

    explicit World(int count)
    {
        map.AddChild("ROOT", "", 1, kWhite, 0);
        for (int i = 0; i < count; ++i)
        {
            map.AddChild("A" + std::to_string(i), "ROOT", 2, kWhite, 0);
            // Links the areas as a binary tree: A1 and A2 to A0, A3 and A4 to A1, A7 and A8 to A3.
            if (i > 0)
                map.AddLink("A" + std::to_string(i), "A" + std::to_string((i - 1) / 2));
        }
        uint32_t unused;
        // A lone area gets no AddLink call, so Vertex is called for it directly.
        if (count == 1)
            map.Vertex("A0", unused);
        map.SetWorldSize(257, 257);
        VornSrand(5);
        // Keeps the generator's output out of the test log. Both captures must be ended by
        // fetching their text, because googletest allows only one capture of a stream at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(map.GenerateVoronoiMap(20));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        tiles.Resize(uint32_t(map.GetWorldWidth()), uint32_t(map.GetWorldHeight()));
        // Type 0 stands for an unwritten tile. The two top data bits start set so that a test can
        // see them cleared on the tiles that were written.
        for (uint32_t k = 0; k < tiles.Width() * tiles.Height(); ++k)
            *tiles.At(k) = Tile(0, 0xC0);
    }
    // i must be below the count given to the constructor, as the pointer from FindNode is
    // dereferenced at once.
    const NodeData& Site(int i) const { return *map.FindNode("A" + std::to_string(i)); }
};

// Collects the tiles of non-zero type. The set sorts by x, then y, and holds a tile once, so two
// results over the same tiles line up whatever their types are.
std::set<std::tuple<int, int, int>> Written(const TileGrid& tiles)
{
    std::set<std::tuple<int, int, int>> out;
    for (uint32_t y = 0; y < tiles.Height(); ++y)
        for (uint32_t x = 0; x < tiles.Width(); ++x)
            if (tiles.At(x, y)->mType != 0)
                out.emplace(int(x), int(y), tiles.At(x, y)->mType);
    return out;
}

// Gives the model bit 0x40 as 0 or 1, then the low four data bits, then the type. A cell at (2, 1)
// with data 0x45 and type 3 reads: cell 2 1 1 5 3.
std::string CoarseCells(const TileGrid& c)
{
    std::ostringstream out;
    for (uint32_t y = 0; y < c.Height(); ++y)
        for (uint32_t x = 0; x < c.Width(); ++x)
            out << "cell " << x << " " << y << " " << ((c.At(x, y)->mData & 0x40) ? 1 : 0) << " "
                << (c.At(x, y)->mData & 0x0F) << " " << int(c.At(x, y)->mType) << "\n";
    return out.str();
}
} // namespace

TEST(TileAutomaton, GrowsTheTilesOfAPythonModelDrawingTheSameNumbers)
{
    World world(9);
    struct Case
    {
        int site, mode, count, passes;
    };
    // Rows with a mode other than 0 must keep a count of 1: Seed is passed 1 for them, while the
    // model is sent the count as listed. Rows with 0 passes show the seeds alone.
    const Case cases[] = {{0, 0, 3, 4}, {3, 0, 1, 6}, {5, 1, 1, 3}, {7, 2, 1, 5},
                          {8, 7, 1, 2}, {2, 0, 5, 0}, {4, 3, 1, 3}, {6, 3, 1, 0}};
    for (const Case& c : cases)
    {
        const NodeData& site = world.Site(c.site);
        for (uint32_t k = 0; k < world.tiles.Width() * world.tiles.Height(); ++k)
            *world.tiles.At(k) = Tile(0, 0xC0);
        std::ostringstream input;
        // Nine significant digits carry a float through text without changing it.
        input.precision(9);
        input << "seed 77\nsite " << site.site->x << " " << site.site->y << " " << site.centroidX << " "
              << site.centroidY << "\nrun " << c.mode << " " << c.count << " " << c.passes << "\npoly";
        for (const PolyPoint& p : site.poly)
            input << " " << p.first << " " << p.second;
        input << "\n";
        // Same number as the script's seed line, set before the automaton is built so that both
        // sides start at the same draw.
        VornSrand(77);
        TileAutomaton automaton(site);
        ASSERT_TRUE(automaton.IsValid());
        automaton.Seed(c.mode, c.mode ? 1 : c.count);
        automaton.Run(c.passes, nullptr);
        automaton.Apply(world.tiles);
        std::set<std::tuple<int, int, int>> expected;
        for (const std::string& line : RunReferenceLines(WL_AUTOMATON_REFERENCE, input.str()))
        {
            int x, y, t;
            ASSERT_EQ(sscanf(line.c_str(), "%d %d %d", &x, &y, &t), 3);
            expected.emplace(x, y, t);
        }
        const auto written = Written(world.tiles);
        // Comparing whole sets catches extra tiles as well as absent ones, and wrong types too.
        EXPECT_EQ(written, expected) << "site " << c.site << " mode " << c.mode;
        // The outline seeds cells on the site's own edge tiles.
        if (c.mode == 3)
        {
            EXPECT_FALSE(written.empty()) << "site " << c.site;
        }
        std::set<std::pair<int, int>> candidates;
        for (const auto& [x, y] : automaton.Candidates())
            candidates.emplace(int(x), int(y));
        for (const auto& [x, y, t] : written)
        {
            EXPECT_TRUE(t >= 2 && t <= 5);
            EXPECT_TRUE(candidates.count({x, y}));
            // The grid started with 0xC0, so this shows that Apply cleared both bits.
            EXPECT_EQ(world.tiles.At(uint32_t(x), uint32_t(y))->mData & 0xC0, 0);
        }
    }
}

TEST(TileAutomaton, RegionsOfNoAreaAreSkipped)
{
    NodeData node;
    SitePoint site{5, 5, "flat", &node};
    node.site = &site;
    // No points, two points, three on one line, and a triangle so large that its area overflows a
    // float. All must be refused, and Seed and Run must still be harmless to call, with Run
    // reporting that it finished.
    for (const Polygon& poly : {Polygon(), Polygon{{0, 0}, {10, 0}}, Polygon{{0, 0}, {5, 0}, {10, 0}},
                                Polygon{{0, 0}, {1e30f, 0}, {0, 1e30f}}})
    {
        node.poly = poly;
        TileAutomaton automaton(node);
        EXPECT_FALSE(automaton.IsValid());
        automaton.Seed(1, 1);
        EXPECT_TRUE(automaton.Run(1000000, nullptr));
    }
}

TEST(Maze, TheMetaMazeIsAPerfectMazeOfMirroredRooms)
{
    World world(9);
    std::vector<const NodeData*> sites;
    for (int i = 0; i < 9; ++i)
        sites.push_back(&world.Site(i));
    VornSrand(3);
    Maze maze(sites, 0, 0);
    ASSERT_TRUE(maze.Run(world.tiles, nullptr));
    const std::vector<std::string> lines = RunReferenceLines(WL_MAZE_REFERENCE, "meta\n" + CoarseCells(maze.Coarse()));
    ASSERT_EQ(lines.size(), 1u);
    int mirrored = -1, openings = -1, rooms = -1, parts = -1;
    ASSERT_EQ(
        sscanf(lines[0].c_str(), "mirrored %d openings %d rooms %d parts %d", &mirrored, &openings, &rooms, &parts), 4);
    EXPECT_GT(rooms, 8);
    EXPECT_EQ(mirrored, 0);
    // A connected set of rooms with one opening fewer than rooms has no loop: 9 rooms need 8.
    // Together with the single part below, this makes the maze perfect.
    EXPECT_EQ(openings, rooms - 1);
    EXPECT_EQ(parts, 1);
    size_t points = 0;
    for (const auto& [key, list] : maze.Result())
    {
        EXPECT_TRUE(key != 0 && key >= -15 && key <= 15);
        points += list.size();
    }
    EXPECT_GE(points, size_t(rooms));
    // Mode 0 leaves its outcome in Coarse and Result and writes no tiles.
    EXPECT_TRUE(Written(world.tiles).empty());
}

TEST(Maze, TheGrowingTreeHoldsNoLoopAndModeFiveIsItsComplement)
{
    World world(1);
    std::set<std::tuple<int, int, int>> four, five;
    for (int mode : {4, 5})
    {
        for (uint32_t k = 0; k < world.tiles.Width() * world.tiles.Height(); ++k)
            *world.tiles.At(k) = Tile(0, 0);
        // Both modes start from the same seed and a blank grid, so they grow the same tree and can
        // be compared tile by tile.
        VornSrand(9);
        Maze maze({&world.Site(0)}, mode, 0);
        ASSERT_TRUE(maze.Run(world.tiles, nullptr));
        (mode == 4 ? four : five) = Written(world.tiles);
        if (mode == 4)
        {
            const auto lines = RunReferenceLines(WL_MAZE_REFERENCE, "tree\n" + CoarseCells(maze.Coarse()));
            ASSERT_EQ(lines.size(), 1u);
            int cycles = -1, parts = -1;
            ASSERT_EQ(sscanf(lines[0].c_str(), "cycles %d parts %d", &cycles, &parts), 2);
            EXPECT_EQ(cycles, 0);
            EXPECT_GE(parts, 1);
            ASSERT_EQ(maze.Result().size(), 1u);
            EXPECT_EQ(maze.Result().begin()->first, 0);
        }
    }
    // The loop below moves both iterators but tests only the first, so the sizes must be equal
    // before it starts.
    ASSERT_EQ(four.size(), five.size());
    ASSERT_FALSE(four.empty());
    for (auto a = four.begin(), b = five.begin(); a != four.end(); ++a, ++b)
    {
        EXPECT_EQ(std::get<0>(*a), std::get<0>(*b));
        EXPECT_EQ(std::get<1>(*a), std::get<1>(*b));
        EXPECT_TRUE(std::get<2>(*a) == 18 || std::get<2>(*a) == 160);
        // The two types trade places: a tile that is 18 in mode 4 is 160 in mode 5, and the other
        // way round.
        EXPECT_EQ(std::get<2>(*b), std::get<2>(*a) == 160 ? 18 : 160);
    }
}

TEST(Maze, EmptyRegionsHugeBiasesAndFloodsEnd)
{
    World world(1);
    EXPECT_TRUE(Maze({}, 4, 0).Run(world.tiles, nullptr));
    // However far the bias lies outside the useful range, the run must end and still give a
    // result.
    for (int bias : {1000000000, -1000000000, 20, -20})
    {
        VornSrand(1);
        Maze maze({&world.Site(0)}, 4, bias);
        EXPECT_TRUE(maze.Run(world.tiles, nullptr));
        EXPECT_FALSE(maze.Result().empty()) << bias;
    }
    for (int mode : {1, 2})
    {
        for (uint32_t k = 0; k < world.tiles.Width() * world.tiles.Height(); ++k)
            *world.tiles.At(k) = Tile(0, 0);
        VornSrand(2);
        Maze maze({&world.Site(0)}, mode, 0);
        EXPECT_TRUE(maze.Run(world.tiles, nullptr));
        // Modes 1 and 2 report nothing in Result; their work shows only in the tiles.
        EXPECT_TRUE(maze.Result().empty());
        // Every region tile is reached from the start (the region is one
        // piece), and written as a path.
        std::set<std::pair<int, int>> region;
        for (const auto& [x, y] : maze.RegionCells())
            region.emplace(int(x), int(y));
        for (const auto& [x, y] : region)
            EXPECT_EQ(world.tiles.At(uint32_t(x), uint32_t(y))->mType, 13) << mode;
    }
    Maze maze({&world.Site(0)}, 4, 0);
    // A callback that answers true stops the run: Run then returns false and no partial result is
    // left.
    EXPECT_FALSE(maze.Run(world.tiles, [] { return true; }));
    EXPECT_TRUE(maze.Result().empty());
}
