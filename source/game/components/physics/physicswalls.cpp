// The static wall bodies of a tile grid: vertical quads along the edges of
// wall tiles, chamfered at corners, merged into long runs and put into one
// triangle-mesh body.

#include "game/components/physics/physicsworld.h"

#include "maplib/tilegrid.h"
#include "systemlib/logger.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace
{
// Tiles are 4 world units wide and the grid is centred on the origin, offset
// by half a tile towards negative x and z.
struct GridFrame
{
    int64_t mWidth;
    int64_t mHeight;
    // For a width of 10, X(0) is -22 and X(10) is 18, so the middle of tile 0 lies at -20.
    float X(float u) const { return 4.0f * u - static_cast<float>(2 * mWidth + 2); }
    float Z(float v) const { return 4.0f * v - static_cast<float>(2 * mHeight + 2); }
};

// Bits of the open neighbours.
constexpr uint32_t L = 1, R = 2, U = 4, D = 8, UL = 16, UR = 32, DL = 64, DR = 128;

// x and y name the solid tile the piece belongs to, which merging sorts and joins by. The order of
// the two ends decides which way the wall faces.
void Add(std::vector<WallSegment>& list, int32_t x, int32_t y, float ax, float az, float bx, float bz)
{
    list.push_back({x, y, ax, az, bx, bz});
}

// Both triangles wind so that the normal ContactFacesTriangle computes is (dz, 0, -dx) times the
// height, with dx and dz taken from A to B. A piece running towards lower z therefore faces
// negative x. Swapping the ends would turn the face round, and a one-way wall would then stop
// bodies on its other side.
void AddWallQuad(btTriangleMesh& mesh, const WallSegment& s)
{
    const btScalar h = PhysicsWorld::kWallHeight;
    const btVector3 a0(s.mAX, 0, s.mAZ);
    const btVector3 b0(s.mBX, 0, s.mBZ);
    const btVector3 a2(s.mAX, h, s.mAZ);
    const btVector3 b2(s.mBX, h, s.mBZ);
    mesh.addTriangle(a0, b0, a2, false);
    mesh.addTriangle(b2, a2, b0, false);
}
} // namespace

// Adds pieces to each tile that is not open, on the sides where a neighbour is. Lists 0 to 3 hold
// straight pieces facing -x, +x, +z and -z; lists 4 to 7 hold the diagonals between them. d is the
// inset into the solid tile, measured in tiles: 0.25 sets a wall one world unit behind the tile's
// edge.
void PhysicsWorld::CollectWallSegments(const TileGrid& grid, TileTypePredicate predicate, bool flag, float d,
                                       std::vector<WallSegment> (&lists)[kWallLists])
{
    for (std::vector<WallSegment>& list : lists)
        list.clear();
    const GridFrame f{grid.Width(), grid.Height()};
    const int32_t w = static_cast<int32_t>(grid.Width());
    const int32_t h = static_cast<int32_t>(grid.Height());
    // Places outside the grid count as not open, so border tiles get no walls facing outwards.
    auto open = [&](int32_t x, int32_t y) {
        return grid.Contains(x, y) &&
               predicate(grid.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))->mType) == flag;
    };
    for (int32_t y = 0; y < h; ++y)
    {
        for (int32_t x = 0; x < w; ++x)
        {
            if (open(x, y))
                continue;
            uint32_t n = 0;
            n |= open(x - 1, y) ? L : 0;
            n |= open(x + 1, y) ? R : 0;
            n |= open(x, y - 1) ? U : 0;
            n |= open(x, y + 1) ? D : 0;
            n |= open(x - 1, y - 1) ? UL : 0;
            n |= open(x + 1, y - 1) ? UR : 0;
            n |= open(x - 1, y + 1) ? DL : 0;
            n |= open(x + 1, y + 1) ? DR : 0;
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float xl = f.X(fx + d), xr = f.X(fx + 1 - d), xm = f.X(fx + 0.5f), x0 = f.X(fx), x1 = f.X(fx + 1);
            const float zu = f.Z(fy + d), zd = f.Z(fy + 1 - d), zm = f.Z(fy + 0.5f), z0 = f.Z(fy), z1 = f.Z(fy + 1);
            // A side is built in halves, and a half is left out when the neighbour at its end is
            // open too, because a diagonal takes its place. With left and up open but not down,
            // only the part from zm to z1 is added here.
            if (n & L)
            {
                if (!(n & U))
                {
                    Add(lists[0], x, y, xl, zm, xl, zu);
                    Add(lists[0], x, y, xl, zu, xl, z0);
                }
                if (!(n & D))
                {
                    Add(lists[0], x, y, xl, zd, xl, zm);
                    Add(lists[0], x, y, xl, z1, xl, zd);
                }
            }
            if (n & R)
            {
                if (!(n & U))
                {
                    Add(lists[1], x, y, xr, zu, xr, zm);
                    Add(lists[1], x, y, xr, z0, xr, zu);
                }
                if (!(n & D))
                {
                    Add(lists[1], x, y, xr, zm, xr, zd);
                    Add(lists[1], x, y, xr, zd, xr, z1);
                }
            }
            if (n & D)
            {
                if (!(n & L))
                {
                    Add(lists[2], x, y, xm, zd, xl, zd);
                    Add(lists[2], x, y, xl, zd, x0, zd);
                }
                if (!(n & R))
                {
                    Add(lists[2], x, y, xr, zd, xm, zd);
                    Add(lists[2], x, y, x1, zd, xr, zd);
                }
            }
            if (n & U)
            {
                if (!(n & L))
                {
                    Add(lists[3], x, y, xl, zu, xm, zu);
                    Add(lists[3], x, y, x0, zu, xl, zu);
                }
                if (!(n & R))
                {
                    Add(lists[3], x, y, xm, zu, xr, zu);
                    Add(lists[3], x, y, xr, zu, x1, zu);
                }
            }
            // A corner with both sides open is cut from the middle of one inset side to the middle
            // of the other. Where only the diagonal neighbour is open, the walls of the two
            // adjoining tiles end at (xl, z1) and (x0, zd), and this short piece joins them.
            if ((n & L) && (n & D))
                Add(lists[4], x, y, xm, zd, xl, zm);
            else if ((n & DL) && !(n & L) && !(n & D))
                Add(lists[4], x, y, xl, z1, x0, zd);
            if ((n & R) && (n & D))
                Add(lists[5], x, y, xr, zm, xm, zd);
            else if ((n & DR) && !(n & R) && !(n & D))
                Add(lists[5], x, y, x1, zd, xr, z1);
            if ((n & L) && (n & U))
                Add(lists[6], x, y, xl, zm, xm, zu);
            else if ((n & UL) && !(n & L) && !(n & U))
                Add(lists[6], x, y, x0, zu, xl, z0);
            if ((n & R) && (n & U))
                Add(lists[7], x, y, xm, zu, xr, zm);
            else if ((n & UR) && !(n & R) && !(n & U))
                Add(lists[7], x, y, xr, z0, x1, zu);
        }
    }
}

// Joins touching pieces by comparing tile numbers alone. That is enough for an inset strictly
// between 0 and half a tile: a half is missing only beside an open tile, which adds no pieces
// itself, so pieces of neighbouring tiles in a line meet.
void PhysicsWorld::MergeWallSegments(std::vector<WallSegment>& segments, int list)
{
    if (segments.empty())
        return;
    // Vertical walls (lists 0, 1) run along a tile column, horizontal ones
    // (2, 3) along a row: `line` is the shared tile coordinate, `step` the one
    // the run walks down.
    const bool vertical = list < 2;
    auto line = [vertical](const WallSegment& s) { return vertical ? s.mTileX : s.mTileY; };
    auto step = [vertical](const WallSegment& s) { return vertical ? s.mTileY : s.mTileX; };
    auto along = [vertical](const WallSegment& s) { return vertical ? s.mAZ : s.mAX; };
    // Orders each line from high coordinate to low. In list 0 the pieces of a tile then start at
    // z1, zd, zm and zu, each ending where the following one starts.
    std::stable_sort(segments.begin(), segments.end(), [&](const WallSegment& a, const WallSegment& b) {
        if (line(a) != line(b))
            return line(a) < line(b);
        if (step(a) != step(b))
            return step(a) > step(b);
        return along(a) > along(b);
    });
    // Lists 0 and 2 run towards the lower coordinate, so a run grows at its
    // end; lists 1 and 3 run the other way and grow at their start.
    const bool growsAtEnd = list == 0 || list == 2;
    std::vector<WallSegment> merged;
    WallSegment run = segments.front();
    int32_t last = step(run);
    for (size_t i = 1; i < segments.size(); ++i)
    {
        const WallSegment& s = segments[i];
        // Steps only fall within a line, so this accepts the same tile or the next one down: tiles
        // 7, 6, 5 and 3 give one run for 7 to 5 and another for 3.
        if (line(s) == line(run) && step(s) >= last - 1)
        {
            if (growsAtEnd)
            {
                run.mBX = s.mBX;
                run.mBZ = s.mBZ;
            }
            else
            {
                run.mAX = s.mAX;
                run.mAZ = s.mAZ;
            }
            last = step(s);
            continue;
        }
        merged.push_back(run);
        run = s;
        last = step(s);
    }
    // A run is stored only when another begins, so the final one is still pending here.
    merged.push_back(run);
    segments.swap(merged);
}

void PhysicsWorld::SetWallTileCollision(const TileGrid& grid, TileTypePredicate predicate, int group,
                                        float wallDistance, bool flag, bool oneWay)
{
    BuildTileCollision(mWall, grid, predicate, group, wallDistance, flag, true, oneWay);
}

void PhysicsWorld::SetSecondaryTileCollision(const TileGrid& grid, TileTypePredicate predicate, int group,
                                             float wallDistance, bool flag)
{
    BuildTileCollision(mSecondary, grid, predicate, group, wallDistance, flag, false, false);
}

void PhysicsWorld::BuildTileCollision(TileBody& slot, const TileGrid& grid, TileTypePredicate predicate, int group,
                                      float wallDistance, bool flag, bool customMaterial, bool oneWay)
{
    // Tested before the release below, so a refused call leaves the present walls standing.
    if (!predicate || !std::isfinite(wallDistance))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Physics: tile collision refused (wall distance %f)",
                   static_cast<double>(wallDistance));
        return;
    }
    // A kind built again replaces the body built before.
    ReleaseTileBody(slot);
    std::vector<WallSegment> lists[kWallLists];
    CollectWallSegments(grid, predicate, flag, wallDistance, lists);
    for (int i = 0; i < 4; ++i)
        MergeWallSegments(lists[i], i);
    size_t count = 0;
    for (const std::vector<WallSegment>& list : lists)
        count += list.size();
    if (count > 0)
    {
        slot.mMesh = new btTriangleMesh(true, true);
        for (const std::vector<WallSegment>& list : lists)
            for (const WallSegment& segment : list)
                AddWallQuad(*slot.mMesh, segment);
        // The tree is built in this constructor and the shape keeps using the mesh, so the
        // triangles must be added first and the mesh must outlive the shape.
        slot.mShape = new btBvhTriangleMeshShape(slot.mMesh, true, true);
    }
    else
    {
        // Bullet cannot build a tree over no triangles: a grid without walls
        // gets a body of no shape, still made and added.
        slot.mShape = new btEmptyShape();
    }
    // OnContactAdded only tests this pointer for null; when set, contacts behind a triangle's face
    // are dropped.
    if (oneWay)
        slot.mShape->setUserPointer(this);
    slot.mMotionState = new btDefaultMotionState();
    btRigidBody::btRigidBodyConstructionInfo info(0, slot.mMotionState, slot.mShape, btVector3(0, 0, 0));
    slot.mBody = new btRigidBody(info);
    // Bullet calls the contact-added hook only if one of the two bodies has this flag, so one-way
    // walls depend on it.
    if (customMaterial)
        slot.mBody->setCollisionFlags(slot.mBody->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // The mask of -1 accepts every group, so filtering rests on whether the other body's mask
    // includes this group.
    mWorld->addRigidBody(slot.mBody, group, -1);
}
