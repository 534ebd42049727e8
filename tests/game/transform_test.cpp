// The Transform and UITransform components and their script classes, driven
// by real scripts through the product's simulation, checked against a plain
// Python reference for the matrices and against rules written apart from the
// engine for facings and screen placement.

#include "support/scriptedgametest.h"

#include "game/components/transform.h"
#include "game/components/ui/uitransform.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "mathlib/mathutil.h"
#include "renderlib/null/nullrenderservices.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
// A renderer whose window has the size the test gives it.
class SizedWindow : public NullRenderServices
{
public:
    // The size is read from the fields on each call, so a test resizes the window by assigning
    // mWidth and mHeight. The assignment tells nobody: placements worked out earlier keep the old
    // size until a setter, UpdateTransform or a resize event makes the component recompute.
    bool GetWindowSize(float& width, float& height) const override
    {
        width = mWidth;
        height = mHeight;
        return true;
    }
    // The default is 1.5 times the 1280 x 720 reference on both axes, the same ratio as the
    // default limit on UI upscaling.
    float mWidth = 1920.0f;
    float mHeight = 1080.0f;
};

class TransformTest : public ScriptedGameTest
{
protected:
    // The storage and the window must be in the slots before Start, because the game is built from
    // what mServices holds at that moment. The slots take raw pointers; the fixture owns both
    // objects and keeps them for the length of the test.
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // Update is empty, so a frame runs engine work alone and no script moves anything behind a
        // test's back. PushEntityEvent collects the event names in heard, which the window change
        // test reads.
        mData.Write("scripts/main.lua", "function Update() end\n"
                                        "heard = {}\n"
                                        "function PushEntityEvent(guid, event) heard[#heard + 1] = event end\n");
        mStorage = std::make_unique<PersistentStorage>();
        mServices.Slots().storage = mStorage.get();
        mServices.Slots().render = &mWindow;
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }

    std::unique_ptr<PersistentStorage> mStorage;
    SizedWindow mWindow;
};

TEST_F(TransformTest, ScriptObjectsShareTheirComponentAndGoStaleOnlyAfterTheRemovalStep)
{
    // Run returns the script's error text, so an empty string means that every assert inside held.
    // Here a and t are two script objects for one component: the position set through a is read
    // back through t, and the Ents table holds the object handed out last.
    ASSERT_EQ(Run(R"(
        ent = TheSim:CreateEntity()
        local a = ent:AddTransform()
        t = ent:AddTransform()
        assert(a ~= t and Ents[ent:GetGUID()].Transform == t)
        a:SetPosition(1, 2, 3)
        local x, y, z = t:GetLocalPosition()
        assert(x == 1 and y == 2 and z == 3)
        assert(string.find(tostring(t), '^Transform %(.+%)$'), tostring(t))
        local ok, message = pcall(Transform.GetScale, {})
        assert(not ok and string.find(message, 'Transform expected, got table'), message)
        ok, message = pcall(t.SetPosition, t, 'x', 0, 0)
        assert(not ok and string.find(message, 'number expected, got string'), message)
        ui = ent:AddUITransform()
        assert(string.find(tostring(ui), '^UITransform %(.+%)$'))
        ok, message = pcall(UITransform.SetHAnchor, t, 1)
        assert(not ok and string.find(message, 'UITransform expected'), message)
    )"),
              "");
    Frame();
    // Retire does not remove the component at once. Within the same script call the set still
    // lands and reads back as 4, and nothing is logged; the removal comes with the next frame.
    ASSERT_EQ(Run("ent:Retire() t:SetPosition(4, 5, 6) assert(select(1, t:GetLocalPosition()) == 4)"), "");
    EXPECT_EQ(LogCount("Stale Component Reference"), 0u);
    Frame();
    // Once the component is gone, a getter returns no values at all rather than nil or zeros,
    // which is why the count from select is checked. The setter returns quietly too, so old script
    // objects never stop a script.
    EXPECT_EQ(Run(R"(
        assert(select('#', t:GetWorldPosition()) == 0)
        t:SetRotation(10)
        assert(select('#', ui:GetScale()) == 0)
    )"),
              "");
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:2"), 1u);
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:3"), 1u);
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:4"), 1u);
}

TEST_F(TransformTest, ANewTransformStartsPlacedAtTheOriginFacingNothing)
{
    EXPECT_EQ(Run(R"(
        local t = TheSim:CreateEntity():AddTransform()
        local x, y, z = t:GetWorldPosition()
        assert(x == 0 and y == 0 and z == 0)
        local sx, sy, sz = t:GetScale()
        assert(sx == 1 and sy == 1 and sz == 1)
        assert(t:GetRotation() == 0 and t:GetFacing() == 0)
    )"),
              "");
}

TEST_F(TransformTest, RotationsWrapInSinglePrecisionAndNeverHang)
{
    // The expected angle is the degrees brought into [-180, 180). The upper end is open, so 180
    // comes back as -180, while 190 gives 190 - 360 = -170 and 720 gives 0.
    struct Case
    {
        double degrees;
        double expected; // NAN: anything, only the call must return
    };
    // The huge and non-finite rows would keep a wrap that subtracts one turn at a time busy
    // forever: at 1e30 a single-precision value does not change when 360 is taken away. For these
    // rows the test needs the call to return, whatever the angle.
    const Case cases[] = {
        {180, -180}, {-180, -180}, {190, -170},  {270, -90},      {-190, 170},      {359, -1},
        {720, 0},    {1e30, NAN},  {-1e30, NAN}, {HUGE_VAL, NAN}, {-HUGE_VAL, NAN}, {NAN, NAN},
    };
    for (const Case& c : cases)
    {
        // The value is pushed through the Lua API rather than pasted into the script text, since
        // infinity and NaN have no number literal in Lua.
        lua_pushnumber(L, c.degrees);
        lua_setglobal(L, "degrees");
        ASSERT_EQ(Run(R"(
            local t = TheSim:CreateEntity():AddTransform()
            t:SetEightFaced()
            t:SetRotation(degrees)
            t:SetPosition(degrees, 0, 0)
            t:SetScale(degrees, 1, 1)
            result = t:GetRotation()
            local ui = TheSim:CreateEntity():AddUITransform()
            ui:SetRotation(degrees)
            ui:SetScale(degrees, 1, 1)
            uiresult = ui:GetRotation()
        )"),
                  "")
            << c.degrees;
        // NAN marks a row without a fixed answer. It has to be tested with isnan, as NaN compares
        // unequal to everything, itself included.
        if (!std::isnan(c.expected))
        {
            // The angle passes through single-precision radians and back, so it is compared within
            // 1e-4 degrees and not exactly. The plain and the UI component must wrap alike.
            EXPECT_NEAR(ScriptNumber(*mGame->GetSimulation(), "result"), c.expected, 1e-4) << c.degrees;
            EXPECT_NEAR(ScriptNumber(*mGame->GetSimulation(), "uiresult"), c.expected, 1e-4) << c.degrees;
        }
    }
}

// The facing rules restated by sector, in degrees: V is the heading seen from
// the camera, in [-180, 180).
uint32_t ReferenceFacing(uint32_t mode, double v)
{
    switch (mode)
    {
    // Two facings, split by side: -90 gives 0 and 90 gives 2. The two headings on the dividing
    // line, 0 and -180, both fall to 2.
    case 0:
        return (v > -180 && v < 0) ? 0 : 2;
    // Four sectors of 90 degrees centred on the axes: 30 gives 3, 150 gives 1, 90 gives 2 and -90
    // gives 0.
    case 1:
        if (std::fabs(v) <= 45)
            return 3;
        if (std::fabs(v) >= 135)
            return 1;
        return v > 0 ? 2 : 0;
    // Six sectors of 60 degrees. The front and the back are each split by sign, so -30 gives 6, 30
    // gives 7, -150 gives 4 and 150 gives 5. Exactly 0 is not negative and therefore counts as 7;
    // this is the straight-ahead tie the table still checks.
    case 2:
        if (std::fabs(v) <= 60)
            return v < 0 ? 6 : 7;
        if (std::fabs(v) >= 120)
            return (v < 0 && v > -180) ? 4 : 5;
        return v > 0 ? 2 : 0;
    // Eight sectors of unequal width: the four on the axes span 60 degrees and the four diagonals
    // only 30. So 29 is still 3, 31 is already 7, 61 is 2 and 135 is 5.
    case 3:
        if (std::fabs(v) < 30)
            return 3;
        if (std::fabs(v) > 150)
            return 1;
        if (std::fabs(v - 90) < 30)
            return 2;
        if (std::fabs(v + 90) < 30)
            return 0;
        if (v > 0)
            return v < 90 ? 7 : 5;
        return v > -90 ? 6 : 4;
    // Mode 4 has a single facing, 0, whatever the heading.
    default:
        return 0;
    }
}

// Where two sectors meet, single-precision rounding of the distances decides,
// so the table checks the sectors themselves and the exact straight-ahead tie.
bool OnSectorEdge(uint32_t mode, double v)
{
    // The list is indexed by mode, so it needs an entry for each mode tested; mode 4 has no
    // sectors and its entry is empty. -180 is listed for modes 0 and 2 alone, because in modes 1
    // and 3 both sides of it give facing 1. 180 is never needed, as v stays below it.
    static const std::vector<double> edges[] = {
        {-180}, {45, 135, -45, -135}, {-180, 60, 120, -60, -120}, {30, 60, 120, 150, -30, -60, -120, -150}, {}};
    for (double edge : edges[mode])
        if (std::fabs(v - edge) < 1e-3)
            return true;
    return false;
}

TEST(Facing, EveryModeAgreesWithTheSectorsOverHeadingsAndCameraHeadings)
{
    // Most headings lie a degree to either side of a sector edge, so an edge in the wrong place
    // shows up as a wrong facing. 250 and -400 lie outside [-180, 180) and bring in the wrapping
    // of the heading.
    const double headings[] = {0,   13,  29,  31,  45,  59,  61,  89,  91,   119,  121,  135,  149,  151,  179, 180,
                               -13, -29, -31, -45, -59, -61, -89, -91, -119, -121, -135, -149, -151, -179, 250, -400};
    const double cameras[] = {0, 45, 90, -90, 180, 12.5, -77};
    for (uint32_t mode = 0; mode <= 4; ++mode)
        for (double camera : cameras)
            for (double heading : headings)
            {
                // The heading seen from the camera is the sum of the two angles. fmod keeps the
                // sign and leaves a value between -360 and 360, so one correction by a full turn
                // is enough: 180 + 90 = 270 becomes -90, and -400 - 90 = -490 becomes -130 with no
                // correction.
                double v = std::fmod(heading + camera, 360.0);
                if (v >= 180)
                    v -= 360;
                if (v < -180)
                    v += 360;
                // With camera 0 and mode 1, for example, heading 45 is left out while 31 and 59
                // are checked.
                if (OnSectorEdge(mode, v))
                    continue;
                // ComputeFacing works in radians. The heading is wrapped first, but the camera
                // angle is only converted by pi / 180, so the sum inside can leave the half-open
                // range and has to be handled there.
                const uint32_t facing = ComputeFacing(mode, DegreesToWrappedRadians(static_cast<float>(heading)),
                                                      static_cast<float>(camera) * 0.017453292f);
                EXPECT_EQ(facing, ReferenceFacing(mode, v))
                    << "mode " << mode << " heading " << heading << " camera " << camera;
            }
}

TEST_F(TransformTest, TheFacingFollowsTheMainCameraOnTheNextStep)
{
    ASSERT_EQ(Run(R"(
        t = TheSim:CreateEntity():AddTransform()
        t:SetEightFaced()
        t:SetRotation(0)
        assert(t:GetFacing() == 3)
    )"),
              "");
    Frame();
    // The camera heading is in degrees. Writing it touches no transform; the facing changes from 3
    // to 2 when the next frame steps, because v goes from 0 to 90.
    mGame->GetSimulation()->GetCamera()->GetView().mHeading = 90.0f;
    Frame();
    EXPECT_EQ(Run("assert(t:GetFacing() == 2, t:GetFacing())"), "");
}

// The reference's world matrix (16 numbers) and world position (3) per level.
std::vector<std::vector<double>> PythonWorld(const TempFolder& folder, const std::string& levels)
{
    // The levels go through a file that the shell feeds to the reference as its input. Each line
    // describes one level, root first, and the reference answers with one line per level in the
    // same order.
    TempFolder::Write(folder / "levels.txt", levels);
    const std::string command = std::string("python3 ") + WL_TRANSFORM_REFERENCE + " < " + (folder / "levels.txt");
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<double>> rows;
    // A failed start gives no rows. The caller checks the number of rows before it indexes them,
    // so a reference that did not run fails the test there instead of reading past the end.
    if (!pipe)
        return rows;
    char line[4096];
    // fgets splits a line that does not fit the buffer, which would turn one level into two rows.
    // Nineteen numbers per line stay far below 4095 characters.
    while (fgets(line, sizeof(line), pipe))
    {
        std::istringstream in(line);
        std::vector<double> row;
        // Reading stops at the first thing that is not a number, the end of the line included, so
        // a row holds just the numbers before it.
        for (double v; in >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}

TEST_F(TransformTest, AThreeLevelTreeMatchesTheReferenceAfterEveryChange)
{
    // The entities are linked before they get their transforms, so each component has to find its
    // parent when it is added. Uneven scales above turned children shear the world matrix, which
    // no single position, rotation and scale could describe; this is why all 16 numbers are
    // compared later.
    ASSERT_EQ(Run(R"(
        root = TheSim:CreateEntity() mid = TheSim:CreateEntity() leaf = TheSim:CreateEntity()
        mid:SetParent(root) leaf:SetParent(mid)
        rt = root:AddTransform() mt = mid:AddTransform() lt = leaf:AddTransform()
        mt:SetPosition(2, 0.5, -1) mt:SetScale(2, 1, 0.5) mt:SetRotation(30)
        lt:SetPosition(0, 1, 3) lt:SetRotation(-100) lt:SetScale(1, 3, 1)
    )"),
              "");
    // The levels text is the whole state after the script has run, not the change alone. Each line
    // reads x y z, the three scales and the rotation in degrees, for root, mid and leaf.
    struct Step
    {
        const char* script;
        const char* levels;
    };
    // The empty first script checks the tree as it was built. In the last step the reference is
    // given 190 unwrapped while the component holds -170; both must give the same matrix.
    const Step steps[] = {
        {"", "0 0 0 1 1 1 0\n2 0.5 -1 2 1 0.5 30\n0 1 3 1 3 1 -100\n"},
        {"rt:SetPosition(10, -2, 7)", "10 -2 7 1 1 1 0\n2 0.5 -1 2 1 0.5 30\n0 1 3 1 3 1 -100\n"},
        {"rt:SetRotation(135) rt:SetScale(0.5, 2, 4)", "10 -2 7 0.5 2 4 135\n2 0.5 -1 2 1 0.5 30\n0 1 3 1 3 1 -100\n"},
        {"mt:SetRotation(190)", "10 -2 7 0.5 2 4 135\n2 0.5 -1 2 1 0.5 190\n0 1 3 1 3 1 -100\n"},
    };
    Entity* entities[] = {EntityOfGlobal("root"), EntityOfGlobal("mid"), EntityOfGlobal("leaf")};
    for (const Step& step : steps)
    {
        // No frame is run between the script and the reads, so the getters themselves must deliver
        // the new placement of all three levels.
        ASSERT_EQ(Run(step.script), "");
        const auto expected = PythonWorld(mData.Folder(), step.levels);
        ASSERT_EQ(expected.size(), 3u);
        for (int level = 0; level < 3; ++level)
        {
            const Transform* t = entities[level]->GetComponent<Transform>();
            const Matrix4 world = t->GetWorldMatrix();
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(world.m[i], expected[level][i], 1e-4) << step.script << " level " << level << " m" << i;
            const Vector3 p = t->GetWorldPosition();
            EXPECT_NEAR(p.x, expected[level][16], 1e-4) << step.script << " level " << level;
            EXPECT_NEAR(p.y, expected[level][17], 1e-4) << step.script << " level " << level;
            EXPECT_NEAR(p.z, expected[level][18], 1e-4) << step.script << " level " << level;
            // This comparison is exact, unlike those with the reference: the entity must hold the
            // very position the transform gives, not one worked out along another path.
            EXPECT_EQ(entities[level]->GetPosition().x, p.x);
            // The inverse undoes the world matrix.
            const Matrix4 product = world * t->GetWorldInverseMatrix();
            // In a 4 x 4 matrix stored as 16 numbers the diagonal lies at 0, 5, 10 and 15, the
            // indices divisible by 5, so this builds the identity.
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-4) << step.script << " level " << level;
            // The scene node carries the local matrix.
            const auto* node = static_cast<const NullSceneNode*>(entities[level]->GetWorldNode());
            ASSERT_NE(node, nullptr);
            // The bytes are compared, because the node must hold the component's matrix itself.
            // The node keeps the local matrix, not the world one: handing it the world matrix
            // would apply the parent twice.
            EXPECT_EQ(0, memcmp(node->GetLocalTransform().m, t->GetLocalMatrix().m, sizeof(Matrix4)));
        }
    }
    // The steps changed the root and the mid only. The leaf's local position must still be exactly
    // what was set on it, not something derived back from its world position.
    EXPECT_EQ(Run("local x, y, z = lt:GetLocalPosition() assert(x == 0 and y == 1 and z == 3)"), "");
}

TEST_F(TransformTest, AZeroScaleGivesTheAllZeroInverse)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform():SetScale(0, 1, 1)"), "");
    // A scale of zero on one axis flattens the matrix, and a flat matrix has no inverse. The rule
    // is to return zeros, so no infinity or NaN from a division by a zero determinant reaches the
    // callers.
    const Matrix4 inverse = EntityOfGlobal("e")->GetComponent<Transform>()->GetLocalInverseMatrix();
    for (float v : inverse.m)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(TransformTest, MovingAParentRefilesEveryDescendantByItsWorldPosition)
{
    ASSERT_EQ(Run(R"(
        root = TheSim:CreateEntity() mid = TheSim:CreateEntity() leaf = TheSim:CreateEntity()
        mid:SetParent(root) leaf:SetParent(mid)
        rt = root:AddTransform() mt = mid:AddTransform() lt = leaf:AddTransform()
        mt:SetPosition(1, 0, 0) lt:SetPosition(1, 0, 0)
    )"),
              "");
    // This frame lets the entities be filed at their first places, root at x 0, mid at 1 and leaf
    // at 2. Without it the later search at 2 could come back empty merely because nothing had been
    // filed there.
    Frame();
    ASSERT_EQ(Run("rt:SetPosition(100, 0, 0)"), "");
    EntityManager* manager = mGame->GetSimulation()->GetEntityManager();
    std::vector<Entity*> found;
    // The leaf is now at 100 + 1 + 1 = 102. The mid at 101 is a full unit away and so outside the
    // radius of 0.5, which leaves exactly one hit. No frame has passed since the root moved.
    manager->FindEntities(102, 0, 0, nullptr, nullptr, nullptr, 0.5f, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], EntityOfGlobal("leaf"));
    found.clear();
    // The leaf's old place must be empty. A leaf filed at the new position but left in the old one
    // as well would be found here.
    manager->FindEntities(2, 0, 0, nullptr, nullptr, nullptr, 0.5f, found);
    EXPECT_TRUE(found.empty());
}
TEST_F(TransformTest, WhatReadsAPlacementRightAfterAnAncestorMovedSeesTheMove)
{
    ASSERT_EQ(Run(R"(
        root = TheSim:CreateEntity() mid = TheSim:CreateEntity() leaf = TheSim:CreateEntity()
        mid:SetParent(root) leaf:SetParent(mid)
        rt = root:AddTransform() mt = mid:AddTransform() lt = leaf:AddTransform()
        mt:SetPosition(1, 0, 0) lt:SetPosition(0, 0, 1)
    )"),
              "");
    Frame();
    // Within one script call: every set read back at once, by the leaf, many
    // times over, and the last set is what the engine's own readers see.
    ASSERT_EQ(Run(R"(
        for i = 1, 50 do
            rt:SetPosition(i, 0, 0)
            rt:SetScale(2, 2, 2)
            local x, y, z = lt:GetWorldPosition()
            assert(x == i + 2 and y == 0 and z == 2, i .. ': ' .. x .. ' ' .. y .. ' ' .. z)
            rt:SetScale(1, 1, 1)
            x, y, z = mt:GetWorldPosition()
            assert(x == i + 1 and z == 0, i .. ': ' .. x .. ' ' .. z)
        end
        rt:SetPosition(40, 0, 0) mt:SetRotation(90)
    )"),
              "");
    Entity* leaf = EntityOfGlobal("leaf");
    const Transform* lt = leaf->GetComponent<Transform>();
    // The root is at 40 and the mid at 41. Turning the mid by 90 degrees swings the leaf's offset
    // of one unit from z onto x, so the leaf ends one unit to the side of 41 with z near 0. The
    // check on x accepts either sense of rotation.
    const Vector3 world = lt->GetWorldPosition();
    EXPECT_NEAR(std::fabs(world.x - 41.0f), 1.0f, 1e-5f) << "the leaf turned about the mid";
    EXPECT_NEAR(world.z, 0.0f, 1e-5f);
    EXPECT_EQ(leaf->GetPosition().x, world.x);
    EXPECT_EQ(leaf->GetPosition().z, world.z);
    // Index 3 holds the x translation, so the matrix and the position must come from the same
    // recompute.
    EXPECT_EQ(lt->GetWorldMatrix().m[3], world.x);
    // The matrix the leaf's scene node carries is its local one.
    const auto* node = static_cast<const NullSceneNode*>(leaf->GetWorldNode());
    ASSERT_NE(node, nullptr);
    const Matrix4 local = lt->GetLocalMatrix();
    EXPECT_EQ(0, memcmp(node->GetLocalTransform().m, local.m, sizeof(Matrix4)));
    // The spatial queries find the leaf where it now is, before any frame.
    std::vector<Entity*> found;
    // The radius of 0.25 must leave out the mid at 41 and the root at 40. One hit therefore also
    // settles the sense of the rotation: the leaf stands at 42, since at 40 it would share its
    // place with the root.
    mGame->GetSimulation()->GetEntityManager()->FindEntities(world.x, 0, world.z, nullptr, nullptr, nullptr, 0.25f,
                                                             found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], leaf);
}

TEST_F(TransformTest, ManySetsInOneFramePlaceEverythingAsOneSetWithAnImmediateRecomputeDoes)
{
    // Two copies of a small tree; one gets many sets and is read only by the
    // frame, the other its final values once, each followed by a recompute.
    ASSERT_EQ(Run(R"(
        function Tree()
            local root = TheSim:CreateEntity() local child = TheSim:CreateEntity() child:SetParent(root)
            local t = {root = root:AddTransform(), child = child:AddTransform(), e = {root, child}}
            t.child:SetEightFaced()
            return t
        end
        lazy = Tree() eager = Tree()
    )"),
              "");
    Frame();
    // The last pass, i = 200, leaves lazy with the values Final gives eager: 200 * 0.5 = 100, z
    // -200, rotation 200 * 7 = 1400 and scale 1 + 200 / 100 = 3, with the child at (0, 200, 1)
    // turned by -200. Final recomputes the root before the child, so the child is placed against
    // the finished root.
    ASSERT_EQ(Run(R"(
        for i = 1, 200 do
            lazy.root:SetPosition(i * 0.5, 0, -i) lazy.root:SetRotation(i * 7) lazy.root:SetScale(1 + i / 100, 1, 1)
            lazy.child:SetPosition(0, i, 1) lazy.child:SetRotation(-i)
        end
        local function Final(t, recompute)
            t.root:SetPosition(100, 0, -200) t.root:SetRotation(1400) t.root:SetScale(3, 1, 1)
            if recompute then t.root:UpdateTransform() end
            t.child:SetPosition(0, 200, 1) t.child:SetRotation(-200)
            if recompute then t.child:UpdateTransform() end
        end
        Final(eager, true)
    )"),
              "");
    Frame();
    // Both entities are put into globals first, because EntityOfGlobal looks entities up by global
    // name. An ASSERT in here leaves the lambda only, so the second level is still compared if the
    // first one stops early.
    auto same = [&](const char* level) {
        const std::string lazy = std::string("lazy.e[") + level + "]";
        const std::string eager = std::string("eager.e[") + level + "]";
        ASSERT_EQ(Run("a = " + lazy + " b = " + eager), "");
        Entity* a = EntityOfGlobal("a");
        Entity* b = EntityOfGlobal("b");
        // The scene nodes first: nothing has read a placement since the
        // frame, which drew from these.
        const auto* na = static_cast<const NullSceneNode*>(a->GetWorldNode());
        const auto* nb = static_cast<const NullSceneNode*>(b->GetWorldNode());
        EXPECT_EQ(0, memcmp(na->GetLocalTransform().m, nb->GetLocalTransform().m, sizeof(Matrix4))) << level;
        const Transform* ta = a->GetComponent<Transform>();
        const Transform* tb = b->GetComponent<Transform>();
        // The bytes must agree without a tolerance. Both trees end on the same inputs, so a
        // difference would mean that the intermediate sets had left a trace, such as rounding
        // piled up over 200 updates.
        EXPECT_EQ(0, memcmp(ta->GetWorldMatrix().m, tb->GetWorldMatrix().m, sizeof(Matrix4))) << level;
        EXPECT_EQ(0, memcmp(ta->GetWorldInverseMatrix().m, tb->GetWorldInverseMatrix().m, sizeof(Matrix4))) << level;
        EXPECT_EQ(ta->GetFacing(), tb->GetFacing()) << level;
        EXPECT_EQ(a->GetPosition().x, b->GetPosition().x) << level;
        EXPECT_EQ(a->GetPosition().z, b->GetPosition().z) << level;
    };
    same("1");
    same("2");
}
} // namespace

namespace
{
struct Placement
{
    // x and y are the translation and sx and sy the scale along each axis, in the terms of the
    // element's local matrix.
    float x, y, sx, sy;
};

// Where an element at (10, 20) lands and how it is scaled, worked out from
// the window alone: anchors pick a point of the window (y up), the modes
// scale against a 1280 x 720 reference.
Placement ExpectedPlacement(float w, float h, int hAnchor, int vAnchor, int mode, float upscale)
{
    Placement p{10, 20, 1, 1};
    if (hAnchor != 3 || vAnchor != 3)
    {
        // Horizontally 0 is the middle, 2 the right edge, and 1 and 3 add nothing; vertically 0 is
        // the middle, 1 the top, and 2 and 3 add nothing. In a 1920 x 1080 window the anchors 2
        // and 1 put the element at (1930, 1100).
        p.x += hAnchor == 0 ? w / 2 : hAnchor == 2 ? w : 0;
        p.y += vAnchor == 0 ? h / 2 : vAnchor == 1 ? h : 0;
    }
    if (mode == 2)
    {
        // The smaller ratio makes the whole reference area fit the window. The limit applies to
        // enlarging only: 3840 x 2160 gives 3, cut to 1.5, while 1024 x 768 gives min(0.8, 1.067)
        // = 0.8 and is left alone.
        double s = std::min(w / 1280.0, h / 720.0);
        if (s >= 1)
            s = std::min<double>(s, upscale);
        p.sx = p.sy = static_cast<float>(s);
    }
    else if (mode == 3 || mode == 4)
    {
        // Each axis is stretched by itself and without a limit, so 1024 x 768 gives 0.8 across and
        // about 1.067 down. Modes 0, 1 and 5 keep the scale of 1.
        p.sx = w / 1280.0f;
        p.sy = h / 720.0f;
    }
    return p;
}
} // namespace

TEST_F(TransformTest, UIElementsLandWhereTheAnchorsAndScaleModesPutThemAtEveryWindowSize)
{
    const float sizes[][2] = {{1920, 1080}, {3840, 2160}, {1024, 768}, {1280, 1024}, {2560, 1080}, {1366.7f, 768.9f}};
    // The pairs with a single 3 leave one axis without an anchor: that axis adds nothing while the
    // other still moves.
    const int anchors[][2] = {{3, 3}, {0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 1}, {0, 3}, {3, 1}};
    for (const auto& size : sizes)
    {
        mWindow.mWidth = size[0];
        mWindow.mHeight = size[1];
        // The component works with whole pixels, so the size of 1366.7 x 768.9 counts as 1366 x
        // 768. Using the fractions here would shift the expected right edge by 0.7.
        const float w = std::trunc(size[0]), h = std::trunc(size[1]);
        for (const auto& anchor : anchors)
            for (int mode = 0; mode <= 5; ++mode)
            {
                lua_pushnumber(L, anchor[0]);
                lua_setglobal(L, "ha");
                lua_pushnumber(L, anchor[1]);
                lua_setglobal(L, "va");
                lua_pushnumber(L, mode);
                lua_setglobal(L, "mode");
                // Each combination gets a new entity, so no anchor or mode is carried over, and
                // the setters work with the window size assigned above. The results stay in
                // globals for the checks that follow.
                ASSERT_EQ(Run(R"(
                    e = TheSim:CreateEntity()
                    ui = e:AddUITransform()
                    ui:SetPosition(10, 20, 0) ui:SetHAnchor(ha) ui:SetVAnchor(va) ui:SetScaleMode(mode)
                    sx, sy = ui:GetScale()
                    wx, wy = ui:GetWorldPosition()
                )"),
                          "");
                // The limit of 1.5 is the component's default, as this script never calls
                // SetMaxPropUpscale.
                const Placement p = ExpectedPlacement(w, h, anchor[0], anchor[1], mode, 1.5f);
                const UITransform* ui = EntityOfGlobal("e")->GetComponent<UITransform>();
                const Matrix4 local = ui->GetLocalMatrix();
                const std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]) + " anchors " +
                                          std::to_string(anchor[0]) + "," + std::to_string(anchor[1]) + " mode " +
                                          std::to_string(mode);
                // Without a rotation the matrix shows its parts directly: 3 and 7 are the
                // translation, 0 and 5 the scale on x and y.
                EXPECT_FLOAT_EQ(local.m[3], p.x) << where;
                EXPECT_FLOAT_EQ(local.m[7], p.y) << where;
                EXPECT_FLOAT_EQ(local.m[0], p.sx) << where;
                EXPECT_FLOAT_EQ(local.m[5], p.sy) << where;
                EXPECT_FLOAT_EQ(ScriptNumber(*mGame->GetSimulation(), "sx"), p.sx) << where;
                // The world position is the position itself, without the anchor.
                EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "wx"), 10) << where;
                EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "wy"), 20) << where;
            }
    }
}

TEST_F(TransformTest, UISettersKeepTheirRulesAndOddInputIsHarmless)
{
    mWindow.mWidth = 1920;
    mWindow.mHeight = 1080;
    // Mode 2 ignores the script's own scale of 2 and takes min(1920 / 1280, 1080 / 720) = 1.5,
    // then 1.25 once the limit is lowered. The mode 1e300 scales by no window rule, so the scale
    // of 3 shows again. The odd anchors need only pass without an error. Rotations wrap as on the
    // plain component: 270 reads -90 and 180 reads -180.
    EXPECT_EQ(Run(R"(
        local ui = TheSim:CreateEntity():AddUITransform()
        local sx, sy, sz = ui:GetScale()
        assert(sx == 1 and sy == 1 and sz == 1 and ui:GetRotation() == 0)
        ui:SetHAnchor(1) ui:SetVAnchor(2)
        ui:SetHAnchor(4) ui:SetVAnchor(-1) ui:SetHAnchor(1e300) ui:SetVAnchor(0/0)
        ui:SetScale(2, 2, 2) ui:SetScaleMode(2)
        sx = ui:GetScale()
        assert(sx == 1.5, sx)
        ui:SetMaxPropUpscale(1.25) assert(ui:GetScale() == 1.25)
        ui:SetScaleMode(1e300) ui:SetScale(3, 3, 3) assert(ui:GetScale() == 3)
        ui:SetRotation(270) assert(math.abs(ui:GetRotation() + 90) < 1e-4, ui:GetRotation())
        ui:SetRotation(180) assert(math.abs(ui:GetRotation() + 180) < 1e-4, ui:GetRotation())
        e = TheSim:CreateEntity() z = e:AddUITransform() z:SetScaleMode(3)
        e2 = TheSim:CreateEntity() z2 = e2:AddUITransform() z2:SetScaleMode(1)
        sx, sy, sz = z2:GetScale() assert(sx == 1 and sy == 1 and sz == 1)
    )"),
              "");
    // A 0 x 0 window scales to nothing, whose inverse is all zero.
    mWindow.mWidth = 0;
    mWindow.mHeight = 0;
    // Changing the window fields reaches no component, so the script asks for the recompute. In
    // mode 3 both factors become 0, since 0 / 1280 and 0 / 720 are 0.
    ASSERT_EQ(Run("z:UpdateTransform()"), "");
    for (float v : EntityOfGlobal("e")->GetComponent<UITransform>()->GetLocalInverseMatrix().m)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(TransformTest, NestedUIElementsFollowTheirParentOnlyWithoutAnchorsAndADisplayResetMovesTheWholeTree)
{
    mWindow.mWidth = 1920;
    mWindow.mHeight = 1080;
    // The panel sits at the middle of the window, free has no anchors, and pinned hangs on the
    // right and top edges. Free and pinned are both children of the panel, so the anchors alone
    // decide which of them moves with it.
    ASSERT_EQ(Run(R"(
        panel = TheSim:CreateEntity() free = TheSim:CreateEntity() pinned = TheSim:CreateEntity()
        free:SetParent(panel) pinned:SetParent(panel)
        p = panel:AddUITransform() f = free:AddUITransform() k = pinned:AddUITransform()
        p:SetHAnchor(0) p:SetVAnchor(0) p:SetPosition(100, 50, 0)
        f:SetPosition(5, 6, 0)
        k:SetHAnchor(2) k:SetVAnchor(1) k:SetPosition(-30, -40, 0)
    )"),
              "");
    struct Expect
    {
        const char* name;
        bool inherit;
        float worldX, worldY; // the translation of the world matrix
    };
    auto check = [&](float w, float h) {
        // At 1920 x 1080 the panel is at (1060, 590). Free adds its own (5, 6) to that and comes
        // to (1065, 596). Pinned ignores the panel and is at (1920 - 30, 1080 - 40) = (1890,
        // 1040). At 1024 x 768 the three are at (612, 434), (617, 440) and (994, 728).
        const Expect expects[] = {
            {"panel", false, w / 2 + 100, h / 2 + 50},
            {"free", true, w / 2 + 105, h / 2 + 56},
            {"pinned", false, w - 30, h - 40},
        };
        for (const Expect& e : expects)
        {
            Entity* entity = EntityOfGlobal(e.name);
            const auto* node = static_cast<const NullSceneNode*>(entity->GetUINode());
            ASSERT_NE(node, nullptr);
            // An anchored element places itself against the window, so its node must not take on
            // the parent's transform as well; otherwise the panel's offset would be added to the
            // anchor point.
            EXPECT_EQ(node->GetInheritParentTransform(), e.inherit) << e.name;
            const Matrix4 world = entity->GetComponent<UITransform>()->GetWorldMatrix();
            EXPECT_FLOAT_EQ(world.m[3], e.worldX) << e.name << " at " << w << "x" << h;
            EXPECT_FLOAT_EQ(world.m[7], e.worldY) << e.name << " at " << w << "x" << h;
            EXPECT_EQ(0, memcmp(node->GetLocalTransform().m, entity->GetComponent<UITransform>()->GetLocalMatrix().m,
                                sizeof(Matrix4)))
                << e.name;
        }
    };
    check(1920, 1080);
    mWindow.mWidth = 1024;
    mWindow.mHeight = 768;
    // No script runs between the new size and the check, so the event alone must recompute the
    // panel and both children.
    EXPECT_TRUE(mGame->GetDisplayEventDispatcher()->Dispatch(GameEvent(DISPLAY_EVENT_RESIZE)));
    check(1024, 768);
    // The flag is written only when it changes.
    EXPECT_EQ(static_cast<const NullSceneNode*>(EntityOfGlobal("free")->GetUINode())->GetInheritWrites(), 0u);
}

TEST_F(TransformTest, GameEventFiveRecomputesAndTellsTheScriptsOfTheWindowChange)
{
    // The list is emptied after the setup, so the count of 1 at the end covers only what the event
    // below causes.
    ASSERT_EQ(Run(R"(
        e = TheSim:CreateEntity()
        ui = e:AddUITransform() ui:SetHAnchor(2) ui:SetVAnchor(3)
        heard = {}
    )"),
              "");
    mWindow.mWidth = 800;
    EXPECT_FALSE(mGame->GetGameEventDispatcher()->Dispatch(GameEvent(GAME_EVENT_UI)));
    // Anchor 2 adds the full width to a position of 0, so the matrix shows 800 only if it was
    // recomputed after the window changed.
    EXPECT_EQ(EntityOfGlobal("e")->GetComponent<UITransform>()->GetLocalMatrix().m[3], 800.0f);
    EXPECT_EQ(Run("assert(heard[#heard] == 'windowresize' and #heard == 1, table.concat(heard, ' '))"), "");
}
