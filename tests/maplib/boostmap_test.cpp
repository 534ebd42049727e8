/*
 * Exercises an area map in the order it is built: areas are added under a root, links turn them
 * into graph vertices, the world size sets the bounds, a spring layout places the vertices, and
 * each site then gets a Voronoi cell. Results are checked against small tables worked by hand,
 * against symmetry, and against a separate reference program fed through text. The generation
 * steps print progress, so most tests capture the standard streams around them, and some read a
 * failure message from there. Repeatable cells need VornSrand called before the map is generated.
 */
#include "maplib/boostmap/boostmap.h"

#include "referencerun.h"
#include "systemlib/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const uint8_t kWhite[4] = {255, 255, 255, 255};

// A root and `count` areas under it, linked as a tree by `links`.
void AddAreas(BoostMap& map, int count)
{
    // The root goes in first, since the areas name it as their parent. Adding areas makes records
    // only; an area gets a vertex once it is linked or passed to Vertex.
    map.AddChild("ROOT", "", 1, kWhite, 0);
    for (int i = 0; i < count; ++i)
        map.AddChild("Area" + std::to_string(i), "ROOT", 2 + i % 5, kWhite, 0);
}

// Must build the same names as AddAreas, or links would go to vertices that have no area record.
std::string Area(int i)
{
    return "Area" + std::to_string(i);
}

// A seeded random tree of `count` areas with a few extra links.
void AddTree(BoostMap& map, int count, uint32_t seed)
{
    AddAreas(map, count);
    std::mt19937 random(seed);
    // Area i is linked to one of 0 to i - 1, all joined already, so count - 1 links connect
    // everything without a loop.
    for (int i = 1; i < count; ++i)
        map.AddLink(Area(i), Area(static_cast<int>(random() % i)));
    // The extra links may repeat an earlier one or join an area to itself. A count of 20 gives 19
    // tree links and 4 extra ones.
    for (int i = 0; i < count / 5; ++i)
        map.AddLink(Area(static_cast<int>(random() % count)), Area(static_cast<int>(random() % count)));
}

// Vertex numbers a name it has not met yet, so this lookup adds a vertex when the name is new.
uint32_t VertexOf(BoostMap& map, const std::string& name)
{
    uint32_t v = 0;
    EXPECT_TRUE(map.Vertex(name, v));
    return v;
}

// Packs names, positions and cell corners as raw bytes, so two maps compare equal only if their
// floats agree to the last bit.
std::string Describe(const BoostMap& map)
{
    std::string out;
    for (const SitePoint& p : map.Points())
    {
        out += p.name;
        // Reads two floats starting at x, which relies on y lying directly behind x in SitePoint.
        out.append(reinterpret_cast<const char*>(&p.x), sizeof(float) * 2);
        if (p.pData)
            for (const PolyPoint& q : p.pData->poly)
                out.append(reinterpret_cast<const char*>(&q), sizeof(q));
    }
    return out;
}

// The capture of the progress lines is the test thread's only: threads
// running at once leave their lines on the streams.
std::string Generate(int count, uint32_t seed, bool capture)
{
    // Seeds the generator on the thread that generates, before the map exists. The links have a
    // generator of their own inside AddTree, fed with the same seed.
    VornSrand(seed);
    BoostMap map(257, 257);
    AddTree(map, count, seed);
    map.SetWorldSize(257, 257);
    if (capture)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    EXPECT_TRUE(map.GenerateVoronoiMap(20));
    if (capture)
    {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
    return Describe(map);
}
} // namespace

TEST(BoostMapGraph, LinksNumberVerticesAndRemoveOneParallelLinkPerCall)
{
    BoostMap map(257, 257);
    map.AddLink("A", "B");
    map.AddLink("A", "B");
    // The second end of a link is numbered first, so B becomes 0 and A becomes 1.
    EXPECT_EQ(VertexOf(map, "B"), 0u);
    EXPECT_EQ(VertexOf(map, "A"), 1u);
    EXPECT_EQ(map.LinkCount(), 2u);
    map.RemoveLink("A", "B");
    EXPECT_EQ(map.LinkCount(), 1u);
    // The ends are swapped on purpose: links have no direction, so this removes the remaining one.
    map.RemoveLink("B", "A");
    EXPECT_EQ(map.LinkCount(), 0u);
}

TEST(BoostMapGraph, RemoveLinkCutsTheOnlyMiddleArea)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> links;
        const char* a;
        const char* b;
        uint32_t linksLeft;
    };
    // A and C are not linked directly in the first three cases. With A-B-C both links around B go,
    // leaving 0 of 2. In the second case the longer way A-D-E-C stays, leaving 3 of 5. X and Y are
    // unknown names, so the one link is untouched.
    const Case cases[] = {
        {{{"A", "B"}, {"B", "C"}}, "A", "C", 0},
        {{{"A", "B"}, {"B", "C"}, {"A", "D"}, {"D", "E"}, {"E", "C"}}, "A", "C", 3},
        // Joined through two areas: no three-vertex path, nothing is cut.
        {{{"A", "B"}, {"B", "D"}, {"D", "C"}}, "A", "C", 3},
        {{{"A", "B"}}, "X", "Y", 1},
    };
    for (const Case& c : cases)
    {
        BoostMap map(257, 257);
        for (const auto& [a, b] : c.links)
            map.AddLink(a, b);
        const uint32_t before = map.VertexCount();
        map.RemoveLink(c.a, c.b);
        EXPECT_EQ(map.LinkCount(), c.linksLeft) << c.a << "-" << c.b;
        // Asking to unlink unknown names still numbers them, which adds two vertices.
        if (std::string(c.a) == "X")
        {
            EXPECT_EQ(map.VertexCount(), before + 2);
        }
    }
}

TEST(BoostMapGraph, NamedEndsMatchSubstringsAndTheLaterMatchWins)
{
    BoostMap map(257, 257);
    uint32_t s = 99, g = 99;
    // Numbers the names 0 to 3 in this order; `s` only serves as a place for the answers here.
    for (const char* name : {"Forest", "Lake", "Forest2", "Lake:blank0"})
        map.Vertex(name, s);
    ASSERT_TRUE(map.FindNamedEnds("Forest", "Lake", s, g));
    // "Forest" then "Lake" are found first and the walk stops there.
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(g, 1u);
    // The walk passes "Forest" without a match, takes "Lake" at 1 and ends at "Forest2", before
    // "Lake:blank0" could replace the start.
    ASSERT_TRUE(map.FindNamedEnds("Lake", "Forest2", s, g));
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(g, 2u);
    // "Forest2" also holds "Forest" and replaces the first start.
    ASSERT_TRUE(map.FindNamedEnds("Forest", "Lake:blank", s, g));
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(g, 3u);
    // One end without a match is enough for the call to fail, even though "Lake" is there.
    EXPECT_FALSE(map.FindNamedEnds("Swamp", "Lake", s, g));
}

TEST(BoostMapGraph, AllPairsLengthsMatchABreadthFirstSearch)
{
    BoostMap map(257, 257);
    std::mt19937 random(7);
    std::ostringstream input;
    input << "bfs 50\n";
    // All vertices are made before any link, so vertex i is Area(i) and the rows line up with the
    // reference's numbers. Linking first would number them in link order. The temporary integer
    // takes an answer nobody needs.
    for (int i = 0; i < 50; ++i)
        map.Vertex(Area(i), *std::make_unique<uint32_t>());
    // Sparse enough to leave some parts apart.
    for (int k = 0; k < 45; ++k)
    {
        const int a = static_cast<int>(random() % 50), b = static_cast<int>(random() % 50);
        map.AddLink(Area(a), Area(b));
        input << a << " " << b << "\n";
    }
    const auto lengths = map.AllPairsLengths();
    const std::vector<std::string> rows = RunReferenceLines(WL_BOOSTMAP_REFERENCE, input.str());
    ASSERT_EQ(rows.size(), 50u);
    for (int i = 0; i < 50; ++i)
    {
        std::istringstream row(rows[static_cast<size_t>(i)]);
        for (int j = 0; j < 50; ++j)
        {
            int expected = 0;
            row >> expected;
            const double got = lengths[static_cast<size_t>(i)][static_cast<size_t>(j)];
            // The two sides mark an unreachable pair differently: the reference prints a negative
            // number, the map holds a huge length.
            if (expected < 0)
                EXPECT_GT(got, 1e30) << i << "," << j;
            else
                EXPECT_EQ(got, expected) << i << "," << j;
        }
    }
}

TEST(BoostMapLayout, BorderAndBoundsFollowTheWorldSize)
{
    BoostMap map(257, 257);
    map.SetWorldSize(100, 50);
    // The four sides run around the rectangle from the origin, each starting where the last one
    // ended. Width and height differ, so mixing them up would show.
    const auto& s = map.BorderSegments();
    ASSERT_EQ(s.size(), 4u);
    const double expected[4][4] = {{0, 0, 100, 0}, {100, 0, 100, 50}, {100, 50, 0, 50}, {0, 50, 0, 0}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(s[i].x0 == expected[i][0] && s[i].y0 == expected[i][1] && s[i].x1 == expected[i][2] &&
                    s[i].y1 == expected[i][3])
            << i;
    EXPECT_EQ(map.BoundsXMax(), 100);
    EXPECT_EQ(map.BoundsYMax(), 50);
}

TEST(BoostMapLayout, RandomLayoutsRepeatAndPathNeighboursSitTenApart)
{
    BoostMap a(257, 257), b(257, 257);
    for (BoostMap* map : {&a, &b})
    {
        for (int i = 1; i < 8; ++i)
            map->AddLink(Area(i - 1), Area(i));
        map->SetWorldSize(200, 200);
    }
    // SetWorldSize alone has already given every vertex a position; RunLayout has not been called
    // yet. Two maps built alike must get exactly the same values, so the comparison has no
    // tolerance.
    for (uint32_t v = 0; v < 8; ++v)
    {
        double ax, ay, bx, by;
        ASSERT_TRUE(a.LayoutPosition(v, ax, ay) && b.LayoutPosition(v, bx, by));
        EXPECT_EQ(ax, bx);
        EXPECT_EQ(ay, by);
    }
    // The links so far made vertices without area records. FindNode needs the records, and they
    // must exist before RunLayout so that it can attach the sites.
    AddAreas(a, 8);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(a.RunLayout(20));
    testing::internal::GetCapturedStdout();
    for (int i = 1; i < 8; ++i)
    {
        const NodeData* n0 = a.FindNode(Area(i - 1));
        const NodeData* n1 = a.FindNode(Area(i));
        ASSERT_TRUE(n0 && n1 && n0->site && n1->site);
        // Seven links of length 10 need at most 70 units in a world of 200, so the springs can
        // settle at their wanted length.
        EXPECT_NEAR(std::hypot(n0->site->x - n1->site->x, n0->site->y - n1->site->y), 10.0, 0.5) << i;
    }
}

TEST(BoostMapLayout, DisconnectedAndEmptyGraphsReachAVerdict)
{
    {
        BoostMap map(257, 257);
        AddAreas(map, 4);
        map.AddLink(Area(0), Area(1));
        map.AddLink(Area(2), Area(3));
        map.SetWorldSize(257, 257);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The result is left unchecked: the test asks that the call returns and that the failed
        // layout is reported on the error stream.
        map.GenerateVoronoiMap(20);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("kamada_kawai_spring_layout failed"), std::string::npos);
    }
    {
        BoostMap map(257, 257);
        map.SetWorldSize(257, 257);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // With no areas and no vertices there is nothing to place or check, and that counts as
        // success.
        EXPECT_TRUE(map.GenerateVoronoiMap(20));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
}

TEST(BoostMapLayout, TheStopTestEndsTheSpringRuns)
{
    BoostMap map(257, 257);
    AddTree(map, 20, 3);
    map.SetWorldSize(257, 257);
    int runs = 0;
    // Answers false three times and true from the fourth call on, well before the 100 runs allowed
    // below.
    map.SetStopTest([&runs] { return ++runs > 3; });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.RunLayout(100));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(map.LayoutComplete());
}

TEST(BoostMapNodes, LookupsInsertNothingAndRecordsStayValid)
{
    BoostMap map(257, 257);
    AddAreas(map, 2);
    map.AddLink(Area(0), Area(1));
    // Taken after the links are made, so that a changed count can only come from the failed
    // lookup.
    const size_t nodes = map.Nodes().size();
    EXPECT_EQ(map.FindNode("typo"), nullptr);
    EXPECT_EQ(map.Nodes().size(), nodes);
    // Replacing the parent keeps the children's parent pointing at a live
    // record (a freed one would trip the address sanitizer below).
    NodeData* root = map.AddChild("ROOT", "", 9, kWhite, 0);
    // Compares with the pointer AddChild has just returned: the children must follow the root's
    // record through the replacement.
    EXPECT_EQ(map.FindNode(Area(0))->parent, root);
    map.SetWorldSize(257, 257);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(map.GenerateVoronoiMap(20));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.GetChildrenForSite("ROOT").size(), 2u);
    EXPECT_TRUE(map.GetChildrenForSite("typo").empty());
}

TEST(BoostMapCells, AChildWithoutASiteFailsTheCheck)
{
    BoostMap map(257, 257);
    AddAreas(map, 3);
    // Area2 has a record but no link, hence no vertex and no site, and the check names it in its
    // message.
    map.AddLink(Area(0), Area(1));
    map.SetWorldSize(257, 257);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map.GenerateVoronoiMap(20));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[BoostMap::CheckForValidCells] fail for Area2: 0"),
              std::string::npos);
}

TEST(BoostMapCells, OneAndTwoSitesGiveSymmetricCells)
{
    {
        BoostMap map(257, 257);
        map.AddChild("ROOT", "", 1, kWhite, 0);
        map.AddChild("One", "ROOT", 1, kWhite, 0);
        // A single area has nothing to link to, so its vertex is made directly; without one it
        // would get no site.
        map.Vertex("One", *std::make_unique<uint32_t>());
        map.SetWorldSize(100, 100);
        // Runs the two steps by themselves instead of GenerateVoronoiMap, so the positions come
        // from one layout and one scaling.
        map.SpringLayout();
        map.ScaleAndCentre(1.0f, 1.0f);
        const NodeData* one = map.FindNode("One");
        ASSERT_GE(one->poly.size(), 3u);
        EXPECT_NEAR(one->centroidX, 50.0f, 0.01f);
        EXPECT_NEAR(one->centroidY, 50.0f, 0.01f);
        for (const PolyPoint& p : one->poly)
        {
            // Every point has its mirror about both centre lines.
            bool mirrored = false;
            for (const PolyPoint& q : one->poly)
                mirrored = mirrored ||
                           (std::fabs(q.first - (100 - p.first)) < 0.05f && std::fabs(q.second - p.second) < 0.05f);
            EXPECT_TRUE(mirrored) << p.first << "," << p.second;
            // The bounds are strict: a corner lying on the edge of the world would fail.
            EXPECT_TRUE(p.first > 0 && p.first < 100 && p.second > 0 && p.second < 100);
        }
        // With no other site around, whatever neighbours are recorded must be the border.
        for (const NodeLink& n : one->neighbours)
            EXPECT_EQ(n.node, &map.BorderNode());
    }
    {
        BoostMap map(257, 257);
        map.AddChild("ROOT", "", 1, kWhite, 0);
        map.AddChild("L", "ROOT", 1, kWhite, 0);
        map.AddChild("R", "ROOT", 1, kWhite, 0);
        map.AddLink("L", "R");
        map.SetWorldSize(100, 100);
        map.SpringLayout();
        map.ScaleAndCentre(1.0f, 1.0f);
        const NodeData* l = map.FindNode("L");
        // A point and its image through (50, 50) add up to 100 on each axis, so this holds at
        // whatever angle the layout places the pair.
        const NodeData* r = map.FindNode("R");
        // The two cells are each other's image through the centre.
        EXPECT_NEAR(l->centroidX + r->centroidX, 100.0f, 0.05f);
        EXPECT_NEAR(l->centroidY + r->centroidY, 100.0f, 0.05f);
        for (const NodeData* n : {l, r})
        {
            // Counts how often the other cell is listed: 0 would mean the shared edge was missed,
            // 2 that it was recorded twice.
            int across = 0;
            for (const NodeLink& link : n->neighbours)
                across += link.node == (n == l ? r : l);
            EXPECT_EQ(across, 1);
        }
    }
}

TEST(BoostMapCells, CellsHoldTheirNearestSamplesByAPythonRaster)
{
    VornSrand(11);
    BoostMap map(257, 257);
    AddTree(map, 30, 5);
    map.SetWorldSize(257, 257);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(map.GenerateVoronoiMap(20));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::ostringstream input;
    // Nine significant digits are enough to carry a float through text unchanged, so the reference
    // works on the same sites and corners.
    input.precision(9);
    const double w = map.GetWorldWidth(), h = map.GetWorldHeight();
    input << "voronoi " << w << " " << h << " " << 0.01 * w << "\n";
    for (const SitePoint& p : map.Points())
        input << "site " << p.x << " " << p.y << "\n";
    // Cells are written in the order of the sites above, so the index after "poly" names the
    // matching site. Every point must have its data by now, since pData is followed without a
    // test.
    for (size_t i = 0; i < map.Points().size(); ++i)
    {
        input << "poly " << i;
        for (const PolyPoint& q : map.Points()[i].pData->poly)
            input << " " << q.first << " " << q.second;
        input << "\n";
    }
    const std::vector<std::string> lines = RunReferenceLines(WL_BOOSTMAP_REFERENCE, input.str());
    ASSERT_EQ(lines.size(), 1u);
    // The error counts start at -1, so a value that was never read can't pass for 0.
    int checked = 0, twice = -1, wrong = -1, none = -1;
    ASSERT_EQ(sscanf(lines[0].c_str(), "checked %d twice %d wrong %d none %d", &checked, &twice, &wrong, &none), 4);
    // Keeps the zero counts below from passing merely because hardly any samples were checked.
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(none, 0);
}

TEST(BoostMapCells, SeededGenerationsAreIdenticalAcrossRunsAndThreads)
{
    // The baseline. The repeat on the same thread shows whether an earlier run leaves anything
    // behind that changes a later one.
    const std::string first = Generate(30, 21, true);
    EXPECT_EQ(Generate(30, 21, true), first);
    std::string a, b;
    // Capturing is off because gtest redirects the streams of the whole process and allows one
    // capture of each at a time. Each thread writes its own string, read after both joins.
    std::thread ta([&a] { a = Generate(30, 21, false); });
    std::thread tb([&b] { b = Generate(30, 21, false); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, first);
}

TEST(Polygon, PointInPolygonAndCentroidOverTables)
{
    const Polygon ccw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Polygon cw = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // Every corner appears twice, which adds edges of no length; they must change neither the
    // inside test nor the centroid.
    const Polygon repeated = {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 10}};
    const Polygon triangle = {{0, 0}, {6, 0}, {0, 6}};
    struct Case
    {
        const Polygon* poly;
        float x, y;
        bool inside;
    };
    // The triangle's long side is x + y = 6: (4, 4) adds up to 8 and is outside, (2.9, 2.9) to 5.8
    // and is just inside.
    const Case cases[] = {
        {&ccw, 5, 5, true},      {&ccw, 15, 5, false},     {&cw, 5, 5, true},
        {&cw, 15, 5, false},     {&repeated, 5, 5, true},  {&repeated, -1, 5, false},
        {&triangle, 1, 1, true}, {&triangle, 4, 4, false}, {&triangle, 2.9f, 2.9f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInPolygon(c.x, c.y, *c.poly), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE(PointInPolygon(0, 0, Polygon()));
    // The direction of the corners must not matter: the signed area and the weighted sums change
    // sign together.
    for (const Polygon* p : {&ccw, &cw, &repeated})
    {
        const PolyPoint c = PolygonCentroid(*p);
        EXPECT_FLOAT_EQ(c.first, 5.0f);
        EXPECT_FLOAT_EQ(c.second, 5.0f);
    }
    // A triangle's centroid is the mean of its corners: (0 + 6 + 0) / 3 = 2 on both axes.
    const PolyPoint t = PolygonCentroid(triangle);
    EXPECT_FLOAT_EQ(t.first, 2.0f);
    EXPECT_FLOAT_EQ(t.second, 2.0f);
    // Three points on one line enclose no area, so the centroid is not a finite number. Callers
    // that may meet a flat cell have to test for that themselves.
    const PolyPoint flat = PolygonCentroid({{0, 0}, {5, 0}, {10, 0}});
    EXPECT_FALSE(std::isfinite(flat.first));
}
