// The canopy's layout against the Python model of its rules with the
// engine's generator seeded: snapping and keys at negative points, grid
// radius 0, a quad exactly at the cull distance and beyond it, and the
// settings' bounds.

#include "renderlib/terrain/canopylayout.h"

#include "../maplib/referencerun.h"
#include "support/logcapture.h"
#include "systemlib/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Answers 3 where the truncated absolute coordinates add up to a multiple of 3, and 7 elsewhere.
// At (-3.5, -10.5) the parts are 3 and 10, and 13 % 3 = 1 gives 7; at the origin the sum is 0 and
// gives 3. The model comparison lists only type 7 as canopy, so both answers matter there.
uint8_t TypeAt(const Vector3& p)
{
    const long long x = static_cast<long long>(std::trunc(p.x)), z = static_cast<long long>(std::trunc(p.z));
    return (std::llabs(x) + std::llabs(z)) % 3 != 0 ? 7 : 3;
}

struct Update
{
    float dt;
    Vector3 centre;
};

struct LayoutCase
{
    const char* name;
    int32_t radius;
    float spacing;
    float maxTranslation;
    std::vector<Update> updates;
};

// Writes a layout in the model's form: a row per quad with its key and ten floats, closed by "end"
// without a newline. Nine significant digits tell any two floats apart, so equal text means equal
// values. Rows follow the order of GetQuads, which the comparison therefore covers too.
std::string Lines(const CanopyLayout& layout)
{
    std::ostringstream out;
    for (const auto& [key, q] : layout.GetQuads())
    {
        out << key.first << " " << key.second;
        for (float v : {q.x, q.z, q.rotationTimer, q.angleFrom, q.angleTo, q.driftTimer, q.driftXFrom, q.driftXTo,
                        q.driftZFrom, q.driftZTo})
        {
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), " %.9g", double(v));
            out << buffer;
        }
        out << "\n";
    }
    return out.str() + "end";
}
} // namespace

TEST(CanopyLayoutTest, UpdatesMatchTheModelWithTheGeneratorSeeded)
{
    const LayoutCase cases[] = {
        {"radius 0 at a negative point", 0, 7.0f, 1.0f, {{0.1f, {-3.5f, 0, -3.5f}}, {0.1f, {3.5f, 0, -10.5f}}}},
        {"the default grid",
         7,
         7.0f,
         1.0f,
         {{0.5f, {1.0f, 0, 2.0f}}, {0.9f, {1.0f, 0, 2.0f}}, {1.7f, {-20.0f, 0, 5.0f}}}},
        {"a fine grid and drift below a unit", 3, 2.5f, 0.9f, {{0.2f, {-0.1f, 0, 0.1f}}, {2.5f, {-0.1f, 0, 0.1f}}}},
        // Round the quad at (7, 7): exactly 40 away it stays; 41 away it
        // goes, and it comes back with new random state.
        {"at and past the cull distance",
         0,
         7.0f,
         3.0f,
         {{0.1f, {7.0f, 0, 7.0f}}, {0.1f, {7.0f, 0, 47.0f}}, {0.1f, {7.0f, 0, 48.0f}}, {0.1f, {7.0f, 0, 7.0f}}}},
    };
    for (const LayoutCase& c : cases)
    {
        std::ostringstream in;
        // Nine digits carry a float through the text unchanged: 0.1f goes out as 0.100000001.
        in.precision(9);
        in << "seed 9\ntypes 7\nset radius " << c.radius << "\nset spacing " << c.spacing << "\nset maxtrans "
           << c.maxTranslation << "\n";
        for (const Update& u : c.updates)
            in << "update " << u.dt << " " << u.centre.x << " " << u.centre.y << " " << u.centre.z << "\n";
        const std::vector<std::string> model = RunReferenceLines(WL_CANOPY_REFERENCE, in.str());
        // Starts with one empty block, and each "end" closes a block and opens the next. Two
        // updates therefore leave three entries, the last one empty.
        std::vector<std::string> updates(1);
        for (const std::string& line : model)
        {
            updates.back() += line;
            if (line == "end")
                updates.emplace_back();
            else
                updates.back() += "\n";
        }
        // Stops here if the model answered with too few blocks, before updates[k] could be read
        // past the end.
        ASSERT_EQ(updates.size(), c.updates.size() + 1) << c.name;

        CanopyLayout layout;
        const uint8_t seven = 7;
        layout.SetTileTypes(1, &seven);
        layout.SetTileGridRadius(c.radius);
        ASSERT_TRUE(layout.SetTileDistance(c.spacing));
        layout.mMaxTranslation = c.maxTranslation;
        // Seeded afresh for each case, just before its first update, so that the random draws
        // start where "seed 9" starts the model's.
        VornSrand(9);
        const CanopyLayout::TileTypeAt typeAt = &TypeAt;
        for (size_t k = 0; k < c.updates.size(); ++k)
        {
            // One layout lives through all updates of a case, so each comparison also depends on
            // the quads and timers the earlier ones left.
            layout.Update(c.updates[k].dt, c.updates[k].centre, &typeAt);
            EXPECT_EQ(Lines(layout), updates[k]) << c.name << ", update " << k;
        }
    }
}

TEST(CanopyLayoutTest, SnapsDownToTheSpacingAndRadiusZeroLooksAtOnePoint)
{
    const struct
    {
        // Snapping rounds towards minus infinity: -3.5 / 7 = -0.5 goes down to -1 and gives -7,
        // where truncation would give 0. A value already on the grid, such as -7, stays.
        float p, spacing, snapped;
    } snaps[] = {{-3.5f, 7, -7}, {3.5f, 7, 0}, {-7, 7, -7}, {0, 7, 0}, {13.9f, 7, 7}, {-0.25f, 0.5f, -0.5f}};
    for (const auto& s : snaps)
        EXPECT_EQ(CanopyLayout::Snap(s.p, s.spacing), s.snapped) << s.p;
    CanopyLayout layout;
    const uint8_t types[] = {7, 3};
    layout.SetTileTypes(2, types);
    layout.SetTileGridRadius(0);
    const CanopyLayout::TileTypeAt everywhere = [](const Vector3&) { return uint8_t(3); };
    layout.Update(0.0f, Vector3(-3.5f, 0, 3.5f), &everywhere);
    ASSERT_EQ(layout.GetQuads().size(), 1u);
    EXPECT_EQ(layout.GetQuads().begin()->first, CanopyLayout::Key(-7, 0));
    // No map: nothing is placed, and what is there still sways and culls.
    layout.Update(0.0f, Vector3(500, 0, 500), nullptr);
    // The quad at (-7, 0) is far more than the cull distance from (500, 500).
    EXPECT_TRUE(layout.GetQuads().empty());
}

TEST(CanopyLayoutTest, SettingsThatWouldHangOrMeetNaNAreBoundedOrRefused)
{
    LogCapture log;
    CanopyLayout layout;
    for (float bad : {0.0f, -7.0f, std::nanf(""), INFINITY})
        EXPECT_FALSE(layout.SetTileDistance(bad)) << bad;
    EXPECT_EQ(layout.GetTileDistance(), 7.0f);
    layout.SetTileGridRadius(1000000);
    EXPECT_EQ(layout.GetTileGridRadius(), CanopyLayout::kMaxGridRadius);
    layout.SetTileGridRadius(-5);
    EXPECT_EQ(layout.GetTileGridRadius(), 0);
    uint8_t twenty[20];
    for (int i = 0; i < 20; ++i)
        twenty[i] = uint8_t(i);
    layout.SetTileTypes(20, twenty);
    EXPECT_EQ(layout.GetTileTypeCount(), 16u);
    EXPECT_EQ(log.Count("Error: Max 16 canopy tile types supported, passed in 20, ignoring the last 4"), 1u);
    // Huge and broken numbers never reach an undefined conversion.
    layout.mMaxRotation = 1e30f;
    layout.mMaxTranslation = std::nanf("");
    layout.SetTileGridRadius(64);
    const CanopyLayout::TileTypeAt any = [](const Vector3&) { return uint8_t(0); };
    // 3e9 is above the largest int32_t, so keys for these places depend on the bounded conversion
    // checked below.
    layout.Update(1.0f, Vector3(3e9f, 0, -3e9f), &any);
    layout.Update(1.0f, Vector3(0, 0, 0), &any);
    EXPECT_FALSE(layout.GetQuads().empty());
    // Too large a value stops at the largest int32_t and NaN becomes 0; a plain cast of either
    // would be undefined behaviour.
    EXPECT_EQ(CanopyLayout::KeyOf(3e9f), 2147483647);
    EXPECT_EQ(CanopyLayout::KeyOf(std::nanf("")), 0);
}
