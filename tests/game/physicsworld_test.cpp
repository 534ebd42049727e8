// The physics world on Bullet: the wall mesh read back from Bullet against a
// plain Python generator of the segment rules, one-way walls with real
// bodies, stepping, the debug drawer and the tile grid it is built from.

#include "support/pythonreference.h"

#include "game/components/physics/physicsdebuglines.h"
#include "game/components/physics/physicsworld.h"
#include "maplib/tilegrid.h"
#include "simlib/simhost.h"
#include "support/fakesimhost.h"
#include "support/tempfolder.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The predicate handed to the collision builders: a tile counts as wall when its type is 1, the
// type FillGrid writes for '#'.
bool IsWallType(uint8_t type)
{
    return type == 1;
}

// Rows top (y = 0) first: '#' a wall tile (type 1), '.' open (type 0).
void FillGrid(TileGrid& grid, const std::vector<std::string>& rows)
{
    // The width comes from the first row, so the other rows must be at least as long: the loop
    // below reads rows[y][x] for x up to that width. No rows at all gives a 0 by 0 grid.
    grid.Resize(static_cast<uint32_t>(rows.empty() ? 0 : rows[0].size()), static_cast<uint32_t>(rows.size()));
    for (uint32_t y = 0; y < grid.Height(); ++y)
        for (uint32_t x = 0; x < grid.Width(); ++x)
            *grid.At(x, y) = Tile(rows[y][x] == '#' ? 1 : 0, 0);
}

using Triangles = std::vector<std::vector<double>>;

// Feeds the reference script the inset on its first line and then one line per row, top row first
// as in FillGrid. std::to_string writes six decimals, so 0.25 goes over as "0.250000".
Triangles PythonWalls(const TempFolder& folder, float inset, const std::vector<std::string>& rows)
{
    std::string input = std::to_string(inset) + "\n";
    for (const std::string& row : rows)
        input += row + "\n";
    return RunPythonReference(folder, WL_WALL_REFERENCE, input);
}

// Copies the mesh out of Bullet in the reference's form: one entry per triangle, nine numbers, x y
// z for its three vertices in index order. A null mesh, which a grid without walls has, gives an
// empty list.
Triangles BulletWalls(const btTriangleMesh* mesh)
{
    Triangles out;
    if (!mesh)
        return out;
    const unsigned char* vertices = nullptr;
    const unsigned char* indices = nullptr;
    int vertexCount = 0, stride = 0, indexStride = 0, faces = 0;
    PHY_ScalarType vertexType, indexType;
    // Part 0 is the one part read here. The vertex and index strides come back in bytes, so the
    // loop offsets raw byte pointers and casts afterwards.
    mesh->getLockedReadOnlyVertexIndexBase(&vertices, vertexCount, vertexType, stride, &indices, indexStride, faces,
                                           indexType, 0);
    // The casts below hold only for 32-bit float vertices and 32-bit integer indices, so the
    // layout Bullet reports is checked first.
    EXPECT_EQ(vertexType, PHY_FLOAT);
    EXPECT_EQ(indexType, PHY_INTEGER);
    for (int f = 0; f < faces; ++f)
    {
        const auto* index = reinterpret_cast<const uint32_t*>(indices + f * indexStride);
        std::vector<double> t;
        for (int k = 0; k < 3; ++k)
        {
            const auto* v = reinterpret_cast<const float*>(vertices + index[k] * stride);
            t.insert(t.end(), {v[0], v[1], v[2]});
        }
        out.push_back(t);
    }
    // Pairs with the getLocked call above, for the same part.
    mesh->unLockReadOnlyVertexBase(0);
    return out;
}

// Owns the world together with the shapes and bodies the tests put into it. Bullet keeps raw
// pointers to both, so a body has to leave the world before it is destroyed, and a shape has to
// outlive the bodies that use it.
class PhysicsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        sLogger = &mLogger;
    }
    void TearDown() override
    {
        for (auto& body : mBodies)
        {
            // Taken out of the world while the body still exists; clearing mBodies first would
            // leave the world with dangling pointers. The motion state is deleted by hand because
            // btRigidBody does not own it.
            mWorld.GetDynamicsWorld()->removeRigidBody(body.get());
            delete body->getMotionState();
        }
        mBodies.clear();
        sLogger = nullptr;
    }

    // A dynamic sphere on the ground at (x, z), in group 1 and every mask.
    btRigidBody* AddSphere(float x, float z, float radius = 0.5f)
    {
        mShapes.push_back(std::make_unique<btSphereShape>(radius));
        btVector3 inertia;
        mShapes.back()->calculateLocalInertia(1, inertia);
        // The centre is placed at y = radius, so the sphere's lowest point is at y = 0.
        auto* state = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), btVector3(x, radius, z)));
        mBodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1, state, mShapes.back().get(), inertia)));
        btRigidBody* body = mBodies.back().get();
        // With no angular motion, friction cannot set the sphere turning, and its path follows
        // from the linear velocity that Drive sets.
        body->setAngularFactor(0);
        // Mask -1 has every bit set, so the sphere accepts all groups. Bullet also needs the other
        // body's mask to include group 1 before the pair can collide.
        mWorld.GetDynamicsWorld()->addRigidBody(body, 1, -1);
        return body;
    }
    // Drives the bodies along +x at `speed` for `frames` frames of 1/30 s.
    void Drive(const std::vector<btRigidBody*>& bodies, float speed, int frames)
    {
        // The velocity is set again before each step, so a body held by a wall keeps pushing
        // against it. Unhindered, a body covers speed * frames / 30 units: 8 units/s for 60 frames
        // is 16 units.
        for (int i = 0; i < frames; ++i)
        {
            for (btRigidBody* body : bodies)
            {
                // A body that Bullet has put to sleep is not moved by a new velocity, so it is
                // woken first.
                body->activate(true);
                // The y velocity is kept, leaving gravity and ground contact to Bullet, while z is
                // zeroed to hold the body on its line.
                body->setLinearVelocity(btVector3(speed, body->getLinearVelocity().y(), 0));
            }
            mWorld.Step(1.0f / 30.0f);
        }
    }

    Logger mLogger;
    PhysicsWorld mWorld{nullptr};
    std::vector<std::unique_ptr<btCollisionShape>> mShapes;
    // Declared after mShapes, so these are destroyed first and no body outlives its shape.
    std::vector<std::unique_ptr<btRigidBody>> mBodies;
};

// One grid for the comparison with the reference: the name labels a failure, the inset is a
// fraction of a tile, and the rows are in FillGrid's notation.
struct WallCase
{
    const char* name;
    float inset;
    std::vector<std::string> rows;
};

// Compares the triangles one by one in the order they come, so a change in the order of triangles
// or of their vertices fails here even when the walls keep their shape.
TEST_F(PhysicsWorldTest, TheWallMeshReadBackFromBulletMatchesTheSegmentRules)
{
    const WallCase cases[] = {
        {"isolated tile: a diamond of four chamfers", 0.25f, {"...", ".#.", "..."}},
        {"straight column with an open left side", 0.25f, {".##", ".##", ".##", ".##"}},
        {"straight run along a row", 0.25f, {"......", "######", "######"}},
        {"inner and outer corners", 0.25f, {"....", ".##.", ".###", "...#"}},
        {"only the lower-left diagonal open", 0.25f, {"###", "###", ".##"}},
        {"the border never makes walls", 0.25f, {"####", "####"}},
        {"a ring round an open room", 0.25f, {"#####", "#...#", "#.#.#", "#...#", "#####"}},
        {"no inset", 0.0f, {"....", ".##.", ".#..", "...."}},
        {"deep inset", 0.4f, {".#.#", "##..", "..##", "#.#."}},
    };
    TempFolder folder;
    for (const WallCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TileGrid grid;
        FillGrid(grid, c.rows);
        // All cases share one world, and each call replaces the walls of the case before. The last
        // argument is the one-way switch, which is off here.
        mWorld.SetWallTileCollision(grid, &IsWallType, PhysicsWorld::kWallGroup, c.inset, false, false);
        const Triangles expected = PythonWalls(folder, c.inset, c.rows);
        const Triangles actual = BulletWalls(mWorld.GetWallMesh());
        // An assertion, not an expectation, because the loop indexes both lists by the same t.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t t = 0; t < actual.size(); ++t)
            for (size_t k = 0; k < 9; ++k)
                ASSERT_NEAR(actual[t][k], expected[t][k], 1e-4) << "triangle " << t << " value " << k;
    }
}

TEST_F(PhysicsWorldTest, AStraightWallIsOneQuadOneUnitInsideItsTiles)
{
    TileGrid grid;
    FillGrid(grid, {".##", ".##", ".##", ".##", ".##"});
    mWorld.SetWallTileCollision(grid, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, false);
    const Triangles walls = BulletWalls(mWorld.GetWallMesh());
    // The five wall tiles of the open side become one quad of two triangles, not five quads. The
    // right, top and bottom edges lie on the grid's border and add nothing.
    ASSERT_EQ(walls.size(), 2u);
    // Column 1 starts at X(1) = 4 - 6 - 2 = -4; the wall stands 1 unit in,
    // over the whole column, Z(5) = 20 - 10 - 2 = 8 down to Z(0) = -12.
    for (size_t k = 0; k < 9; k += 3)
        EXPECT_FLOAT_EQ(walls[0][k], -3.0f);
    // Values 2 and 5 are the z of the first and second vertices, so this also fixes the direction
    // in which the wall's first edge runs.
    EXPECT_FLOAT_EQ(walls[0][2], 8.0f);
    EXPECT_FLOAT_EQ(walls[0][5], -12.0f);
}

TEST_F(PhysicsWorldTest, AGridWithoutWallsStillGetsItsBodyAndABuildReplacesTheLast)
{
    btDiscreteDynamicsWorld* world = mWorld.GetDynamicsWorld();
    ASSERT_EQ(world->getNumCollisionObjects(), 1); // the ground
    TileGrid open;
    FillGrid(open, {"...", "..."});
    mWorld.SetWallTileCollision(open, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, true);
    ASSERT_NE(mWorld.GetWallBody(), nullptr);
    EXPECT_TRUE(mWorld.GetWallBody()->isInWorld());
    // A grid without walls has a body in the world but no mesh behind it, so code that reads the
    // mesh must allow for null.
    EXPECT_EQ(mWorld.GetWallMesh(), nullptr);
    EXPECT_EQ(world->getNumCollisionObjects(), 2);
    TileGrid walls;
    FillGrid(walls, {"...", ".#."});
    mWorld.SetWallTileCollision(walls, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, true);
    mWorld.SetSecondaryTileCollision(walls, &IsWallType, PhysicsWorld::kSecondaryGroup, 0.25f, false);
    // The ground, one wall body and one secondary body. A count of 4 would mean that the first
    // wall body had stayed in the world.
    EXPECT_EQ(world->getNumCollisionObjects(), 3);
    EXPECT_NE(mWorld.GetWallMesh(), nullptr);
    EXPECT_EQ(mWorld.GetWallBody()->getBroadphaseHandle()->m_collisionFilterGroup, PhysicsWorld::kWallGroup);
    EXPECT_EQ(mWorld.GetSecondaryBody()->getBroadphaseHandle()->m_collisionFilterGroup, PhysicsWorld::kSecondaryGroup);
    // Spheres on an empty wall body roll on, untouched.
    btRigidBody* sphere = AddSphere(-6.0f, -4.0f);
    // The sphere is already in the world when the empty walls replace the others. It runs along z
    // = -4 in row 0, which spans z -6 to -2, clear of the secondary body's tile in row 1.
    mWorld.SetWallTileCollision(open, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, true);
    Drive({sphere}, 5.0f, 10);
    // Ten frames at 5 units/s cover about 1.67 units, from -6 to about -4.33.
    EXPECT_GT(sphere->getWorldTransform().getOrigin().x(), -5.0f);
}

TEST_F(PhysicsWorldTest, OneWayWallsStopBodiesFromOutsideAndLetBodiesInsideLeave)
{
    // A wall column at x = 3 of a 7-wide grid: X(3) = -4, so the wall tile
    // spans -4..0 with its walls at -3 (left) and -1 (right).
    const std::vector<std::string> rows = {"...#...", "...#...", "...#..."};
    for (const bool oneWay : {true, false})
    {
        SCOPED_TRACE(oneWay ? "one-way" : "two-way");
        TileGrid grid;
        FillGrid(grid, rows);
        mWorld.SetWallTileCollision(grid, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, oneWay);
        // The two spheres run along z = -2 and z = -6, far enough apart not to touch each other.
        btRigidBody* outside = AddSphere(-10.0f, -2.0f);
        btRigidBody* inside = AddSphere(-2.0f, -6.0f);
        Drive({outside, inside}, 8.0f, 60);
        const float outsideX = outside->getWorldTransform().getOrigin().x();
        const float insideX = inside->getWorldTransform().getOrigin().x();
        // Unhindered it would end near x = 6. With radius 0.5 against the wall at -3, its centre
        // comes to rest near -3.5, between the two bounds.
        EXPECT_LT(outsideX, -3.0f) << "the body from the open side is stopped at the wall";
        EXPECT_GT(outsideX, -4.0f) << "and got there";
        if (oneWay)
            EXPECT_GT(insideX, 2.0f) << "the body inside the wall tile leaves through the wall";
        else
            EXPECT_LT(insideX, -1.0f) << "with one-way off the body inside is held";
        // Called by hand to remove this pass's spheres before the next pass adds its own; SetUp
        // then puts the logger back. The world stays, and its wall body is replaced by the next
        // build.
        TearDown();
        SetUp();
    }
}

TEST_F(PhysicsWorldTest, StepDoesNothingForZeroNegativeOrNonFiniteTime)
{
    btRigidBody* sphere = AddSphere(0.0f, 0.0f);
    sphere->setLinearVelocity(btVector3(3, 0, 0));
    for (const float dt : {0.0f, -1.0f, NAN, INFINITY, -INFINITY})
    {
        mWorld.Step(dt);
        EXPECT_EQ(sphere->getWorldTransform().getOrigin().x(), 0.0f) << dt;
    }
    // The same sphere moves on an ordinary step, which shows that it was free to move and that the
    // refused values, NaN among them, left nothing behind to block later steps.
    mWorld.Step(1.0f / 30.0f);
    EXPECT_GT(sphere->getWorldTransform().getOrigin().x(), 0.0f);
}

// Counts the lines it is asked to draw and ignores text.
struct RecordingDrawer : PhysicsDebugDrawer
{
    void DrawLine(const Vector3& from, const Vector3& to, const Vector3& colour) override { ++mLines; }
    void DrawText(const Vector3& at, const char* text) override {}
    int mLines = 0;
};

TEST_F(PhysicsWorldTest, DebugDrawingDrawsIntoAnAttachedDrawerOnly)
{
    AddSphere(0.0f, 0.0f);
    mWorld.DebugDraw(); // none attached: nothing to draw into
    RecordingDrawer drawer;
    mWorld.SetDebugDrawer(&drawer);
    mWorld.DebugDraw();
    EXPECT_GT(drawer.mLines, 0);
    // The drawer is a local and the world a fixture member that outlives it, so it is detached
    // before it goes out of scope.
    mWorld.SetDebugDrawer(nullptr);
    const int before = drawer.mLines;
    mWorld.DebugDraw();
    EXPECT_EQ(drawer.mLines, before);
}

// A simulation that keeps the world debug lines it is given.
class LineRecordingSim : public FakeSimHost
{
public:
    struct Line
    {
        Vector3 mFrom, mTo;
        uint32_t mColour;
    };
    std::vector<Line> mLines;

    // Keeps the packed colour as it arrives, so the test sees the exact bits that
    // PhysicsDebugLines produced.
    void AddWorldDebugLine(const Vector3& from, const Vector3& to, uint32_t colour) override
    {
        mLines.push_back({from, to, colour});
    }
};

TEST_F(PhysicsWorldTest, TheBodiesWireframesBecomeOpaqueWorldDebugLines)
{
    AddSphere(0.0f, 0.0f);
    LineRecordingSim sim;
    PhysicsDebugLines lines(&sim);
    mWorld.SetDebugDrawer(&lines);
    mWorld.DebugDraw();
    mWorld.SetDebugDrawer(nullptr);
    // Without this, the loop over the lines would pass on an empty list.
    ASSERT_FALSE(sim.mLines.empty());
    for (const auto& line : sim.mLines)
        EXPECT_EQ(line.mColour >> 24, 0xFFu);
    // Channels 0 to 1 as bytes, out of range and NaN clamped: 0xAARRGGBB.
    sim.mLines.clear();
    lines.DrawLine({1, 2, 3}, {4, 5, 6}, {1.0f, 0.5f, 0.0f});
    lines.DrawLine({0, 0, 0}, {0, 0, 0}, {2.0f, -1.0f, std::nanf("")});
    ASSERT_EQ(sim.mLines.size(), 2u);
    // 0.5 * 255 = 127.5 loses its fraction and gives 127, or 0x7F; rounding to nearest would give
    // 0x80.
    EXPECT_EQ(sim.mLines[0].mColour, 0xFFFF7F00u);
    EXPECT_TRUE(sim.mLines[0].mFrom == Vector3(1, 2, 3) && sim.mLines[0].mTo == Vector3(4, 5, 6));
    // 2 is held at 1 and gives 0xFF; -1 and NaN both give 0.
    EXPECT_EQ(sim.mLines[1].mColour, 0xFFFF0000u);
}

// Global because the allocator hook is a plain function with no context argument, and atomic so
// that allocations from several threads would still be counted.
std::atomic<size_t> sLargeBlocks{0};
// Stands in for the raw allocator and counts blocks of 256 KiB or more. That is 4096 entries of 64
// bytes, so small allocations made on the way do not count.
void* CountingAllocator(size_t size)
{
    if (size >= 256 * 1024)
        sLargeBlocks.fetch_add(1);
    return std::malloc(size);
}

TEST(PhysicsAllocationTest, BulletTakesItsPoolsFromTheEnginesAllocator)
{
    // The manifold and algorithm pools (4096 entries each, hundreds of
    // kilobytes) are Bullet's own allocations, made inside the collision
    // configuration through btAlignedAlloc.
    MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
    {
        // Built and destroyed inside the braces, so the world's whole life falls while the
        // counting allocator is in place.
        PhysicsWorld world(nullptr);
    }
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    // One block for each of the two pools. It is a lower bound, so other large allocations do no
    // harm.
    EXPECT_GE(sLargeBlocks.load(), 2u);
}

TEST(TileGridTest, CellsAreRowMajorAndTheAccessorRefusesIndicesPastTheCells)
{
    Logger logger;
    logger.SetConsoleThreshold(100);
    sLogger = &logger;
    TileGrid grid;
    grid.Resize(3, 2);
    EXPECT_EQ(grid.At(0, 0)->mType, Tile::kNone);
    EXPECT_LT(grid.At(0, 0)->mData, 16);
    grid.At(2, 1)->mType = 7;
    // Row-major: (2, 1) in a grid 3 wide is 1 * 3 + 2 = 5, the last of the six cells.
    EXPECT_EQ(grid.At(5)->mType, 7);
    EXPECT_EQ(grid.At(6), nullptr);
    EXPECT_EQ(grid.At(0, 2), nullptr);
    EXPECT_EQ(grid.At(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    EXPECT_FALSE(grid.Contains(-1, 0));
    EXPECT_TRUE(grid.Contains(2, 1));
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. The refused size leaves an empty
    // grid, not the old 3 by 2 one.
    grid.Resize(0x10000, 0x10000); // more cells than 32 bits count
    EXPECT_EQ(grid.Width(), 0u);
    EXPECT_EQ(grid.At(0), nullptr);
    // The logger is a local, so the global pointer is cleared before it goes out of scope.
    sLogger = nullptr;
}
} // namespace
