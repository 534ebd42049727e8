// The creep step against the Python model of its rules on small maps, and
// the creep string against Python's base64.

#include "maplib/creepfield.h"

#include "referencerun.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct CreepCase
{
    const char* name;
    uint32_t w, h;
    std::vector<std::array<int, 3>> tiles; // x, y, type
    std::vector<std::array<int, 2>> creep;
    std::vector<CreepSpawner> spawners;
    std::vector<std::array<float, 2>> steps; // the player's x, z at each step
};

CreepSpawner Spawner(float x, float z, float r, bool triggered = true, bool disabled = false, bool awake = true)
{
    CreepSpawner s;
    s.mPosition = Vector3(x, 0.0f, z);
    s.mRadius = r;
    s.mTriggered = triggered;
    s.mDisabled = disabled;
    s.mAwake = awake;
    return s;
}

std::string Input(const CreepCase& c)
{
    std::ostringstream in;
    in.precision(9);
    in << "map " << c.w << " " << c.h << " 1\n";
    for (const auto& t : c.tiles)
        in << "tile " << t[0] << " " << t[1] << " " << t[2] << "\n";
    for (const auto& t : c.creep)
        in << "creep " << t[0] << " " << t[1] << "\n";
    for (const CreepSpawner& s : c.spawners)
        in << "spawner " << s.mPosition.x << " " << s.mPosition.z << " " << s.mRadius << " " << s.mTriggered << " "
           << s.mDisabled << " " << s.mAwake << "\n";
    for (const auto& p : c.steps)
        in << "step " << p[0] << " " << p[1] << "\n";
    return in.str();
}

std::string GridLine(const CreepField& field)
{
    std::string line;
    const TileGrid& g = field.Grid();
    for (uint32_t k = 0; k < g.Width() * g.Height(); ++k)
        line += g.Data()[k].mType ? '1' : '0';
    return line;
}

// Runs the case through the field, checking every step against the model;
// answers the grid lines for the case's own expectations.
std::vector<std::string> RunCase(const CreepCase& c)
{
    const std::vector<std::string> model = RunReferenceLines(WL_CREEP_REFERENCE, Input(c));
    EXPECT_EQ(model.size(), 2 * c.steps.size()) << c.name;
    TileGrid map;
    map.Resize(c.w, c.h);
    for (uint32_t k = 0; k < c.w * c.h; ++k)
        map.Data()[k] = Tile(2, 0);
    for (const auto& t : c.tiles)
        map.At(uint32_t(t[0]), uint32_t(t[1]))->mType = uint8_t(t[2]);
    CreepField field;
    EXPECT_TRUE(field.Init(c.w, c.h));
    for (const auto& t : c.creep)
        *field.Grid().At(uint32_t(t[0]), uint32_t(t[1])) = Tile(1, 0);
    std::vector<CreepSpawner> spawners = c.spawners;
    std::vector<std::string> lines;
    for (size_t k = 0; k < c.steps.size() && 2 * k + 1 < model.size(); ++k)
    {
        field.Step(Vector3(c.steps[k][0], 0.0f, c.steps[k][1]), map, 1, spawners);
        lines.push_back(GridLine(field));
        EXPECT_EQ(lines.back(), model[2 * k]) << c.name << ", step " << k;
        std::string flags;
        for (const CreepSpawner& s : spawners)
            flags += std::string(flags.empty() ? "" : " ") + (s.mTriggered ? "1" : "0");
        EXPECT_EQ(flags, model[2 * k + 1]) << c.name << ", step " << k;
    }
    return lines;
}

int CountCreep(const std::string& line)
{
    return static_cast<int>(std::count(line.begin(), line.end(), '1'));
}

char CellOf(const std::string& line, uint32_t w, uint32_t x, uint32_t y)
{
    return line[y * w + x];
}
} // namespace

TEST(CreepFieldTest, AnIsolatedSpawnerSeedsOnlyWhileTriggeredAndCreepGrowsATilePerStep)
{
    // 12 x 12 tiles: tile (6, 6) is centred on the origin.
    const CreepCase c{"growth", 12, 12, {}, {}, {Spawner(0, 0, 20.0f)}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    const std::vector<std::string> lines = RunCase(c);
    ASSERT_EQ(lines.size(), 4u);
    // The seed is in the grid during the first step only and lost at the
    // swap: its eight neighbours grew from it.
    EXPECT_EQ(CellOf(lines[0], 12, 6, 6), '0');
    EXPECT_EQ(CountCreep(lines[0]), 8);
    // Then the ring closes over the seed's tile, and every new creep tile
    // has a creep neighbour in the step before: one tile a step.
    EXPECT_EQ(CellOf(lines[1], 12, 6, 6), '1');
    for (size_t k = 1; k < lines.size(); ++k)
    {
        EXPECT_GT(CountCreep(lines[k]), CountCreep(lines[k - 1]));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
            {
                if (CellOf(lines[k], 12, x, y) != '1' || CellOf(lines[k - 1], 12, x, y) == '1')
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near |= x + dx >= 0 && y + dy >= 0 && x + dx < 12 && y + dy < 12 &&
                                CellOf(lines[k - 1], 12, x + dx, y + dy) == '1';
                EXPECT_TRUE(near) << "step " << k << " tile " << x << "," << y;
            }
    }
}

TEST(CreepFieldTest, OutsideEveryReachTwoFreeNeighboursKeepCreepAndThreeMakeItRecede)
{
    CreepCase c{"recede", 12, 12, {}, {}, {}, {{0, 0}}};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool free = (x == 4 && y == 4) || (x == 6 && y == 6) || (y == 2 && x >= 8 && x <= 10);
            if (!free)
                c.creep.push_back({x, y});
        }
    const std::vector<std::string> lines = RunCase(c);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CellOf(lines[0], 12, 5, 5), '1') << "two free neighbours";
    EXPECT_EQ(CellOf(lines[0], 12, 9, 3), '0') << "three free neighbours";
}

TEST(CreepFieldTest, StepsMatchTheModelOnATableOfSmallMaps)
{
    std::vector<CreepCase> cases = {
        // Reach discs of several radii, one a hair under a tile and one on it.
        {"reach discs",
         30,
         30,
         {},
         {},
         {Spawner(-40, -40, 0.0f), Spawner(-20, 20, 3.9f), Spawner(0, 0, 4.0f), Spawner(20, -20, 8.5f),
          Spawner(30, 30, 13.0f)},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // Impassable tiles never take creep.
        {"impassable",
         16,
         16,
         {{7, 8, 1}, {8, 7, 1}, {9, 8, 1}, {8, 9, 1}},
         {},
         {Spawner(0, 0, 20.0f)},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // A disabled spawner seeds nothing but its reach still holds creep;
        // an asleep one is not seeded and keeps its flag.
        {"disabled and asleep",
         24,
         24,
         {},
         {{2, 2}, {3, 2}, {2, 3}, {3, 3}, {20, 20}, {21, 20}},
         {Spawner(-36, -36, 12.0f, true, true), Spawner(36, 36, 12.0f, true, false, false)},
         {{0, 0}, {0, 0}, {0, 0}}},
        // Cells far from the player are left alone.
        {"far from the player",
         64,
         8,
         {},
         {{2, 3}, {3, 3}, {60, 3}, {61, 4}},
         {Spawner(-120, -4, 8.0f)},
         {{100, 0}, {100, 0}, {-100, 0}}},
        // The player 200 units from the origin, with spawners round them.
        {"player away from the origin",
         128,
         16,
         {},
         {},
         {Spawner(200, 0, 16.0f), Spawner(180, 8, 6.0f), Spawner(-200, 0, 16.0f)},
         {{200, 0}, {200, 0}, {200, 0}, {210, 4}, {210, 4}}},
    };
    // Random maps: walls, creep, spawners and a wandering player.
    std::mt19937 rng(45);
    for (int n = 0; n < 6; ++n)
    {
        CreepCase c{"random", 40, 36, {}, {}, {}, {}};
        for (int k = 0; k < 120; ++k)
            c.tiles.push_back({int(rng() % 40), int(rng() % 36), rng() % 3 == 0 ? 1 : 5});
        for (int k = 0; k < 300; ++k)
            c.creep.push_back({int(rng() % 40), int(rng() % 36)});
        for (int k = 0; k < 5; ++k)
            c.spawners.push_back(Spawner(float(int(rng() % 160) - 80), float(int(rng() % 144) - 72),
                                         float(rng() % 40) * 0.5f, rng() % 2, rng() % 4 == 0, rng() % 5 != 0));
        for (int k = 0; k < 6; ++k)
            c.steps.push_back({float(int(rng() % 200) - 100), float(int(rng() % 200) - 100)});
        cases.push_back(c);
    }
    for (const CreepCase& c : cases)
        RunCase(c);
}

TEST(CreepFieldTest, HugeAndBrokenSpawnersCostNoMoreThanTheGrid)
{
    TileGrid map;
    map.Resize(20, 20);
    CreepField field;
    ASSERT_TRUE(field.Init(20, 20));
    std::vector<CreepSpawner> spawners = {Spawner(0, 0, 1e30f), Spawner(0, 0, -1e30f), Spawner(1e30f, 0, 5.0f),
                                          Spawner(0, 0, std::nanf("")), Spawner(std::nanf(""), 0, 5.0f)};
    for (int k = 0; k < 25; ++k)
        field.Step(Vector3(0, 0, 0), map, 1, spawners);
    // The huge reach covers the whole map, so creep has grown over it.
    EXPECT_EQ(CountCreep(GridLine(field)), 400);
    EXPECT_FALSE(field.IsCreepAt(Vector3(std::nanf(""), 0, 0)));
    EXPECT_FALSE(field.IsCreepAt(Vector3(1e30f, 0, 0)));
    EXPECT_TRUE(field.IsCreepAt(Vector3(0, 0, 0)));
}

TEST(CreepFieldTest, StringsFromPythonReadBackAndBadTextsChangeNothing)
{
    CreepField field;
    ASSERT_TRUE(field.Init(3, 2));
    // Cells 0..5 as 16-bit little-endian values: 1, 0, 5 (loads as 1), 0,
    // 0x100 (loads as 1), 1.
    const std::vector<std::string> made = RunReferenceLines(
        "-c \"import base64, struct; print(base64.b64encode(struct.pack('<6H', 1, 0, 5, 0, 256, 1)).decode());"
        " print(base64.b64encode(struct.pack('<6H', 1, 0, 1, 0, 1, 1)).decode())\"",
        "");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(field.SetFromString(made[0]));
    EXPECT_EQ(field.GetAsString(), made[1]);
    LogCapture log;
    for (const std::string& bad : {std::string("AAAA"), std::string("not base64 at all!"), std::string(1 << 20, 'A'),
                                   made[1] + "AAAA", std::string()})
        EXPECT_FALSE(field.SetFromString(bad));
    EXPECT_EQ(log.Count("decoded_string.length() == data_size"), 5u);
    EXPECT_EQ(field.GetAsString(), made[1]);
}
