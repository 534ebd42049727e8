#pragma once

// The simulation's one rigid-body world over Bullet: the ground plane, the
// bodies of the physics components, and the static wall meshes built from a
// tile grid, which may be one-way (a wall stops a body coming from outside
// its wall tile and lets one inside leave). Contacts between two entities are
// reported to the script's OnPhysicsCollision after each step, never from
// inside it. Main thread only.

#include "mathlib/vector.h"
#include "simlib/simphysics.h"

#include <cstdint>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionShape;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btManifoldPoint;
class btMotionState;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class btTriangleMesh;
struct btCollisionObjectWrapper;
class PhysicsMotionState;
class Sim;
class TileGrid;

// Routes Bullet's allocations through the engine's allocator (once per
// process; every Bullet world of the game installs it before it is built).
void InstallBulletAllocator();

// What the world draws into when physics debug drawing is on (the product
// simulation attaches one writing to the world debug layer); without a
// drawer DebugDraw does nothing.
class PhysicsDebugDrawer
{
public:
    virtual ~PhysicsDebugDrawer() = default;
    // A line in world space; colour components 0 to 1.
    virtual void DrawLine(const Vector3& from, const Vector3& to, const Vector3& colour) = 0;
    // A text at a world point.
    virtual void DrawText(const Vector3& at, const char* text) = 0;
};

// Whether a tile type counts as open (compared with the grid's flag).
using TileTypePredicate = bool (*)(uint8_t type);

// One wall segment on the ground plane, from a to b: the wall's outer face is
// on the right of a -> b seen from above (x right, z down).
struct WallSegment
{
    int32_t mTileX;
    int32_t mTileY;
    float mAX, mAZ;
    float mBX, mBZ;
};

class PhysicsWorld : public SimPhysics
{
public:
    static constexpr int kGroundGroup = 64;
    static constexpr int kWallGroup = 128;
    static constexpr int kSecondaryGroup = 16384;
    static constexpr float kGravity = -40.0f;
    static constexpr float kWallHeight = 2.0f;
    static constexpr int kWallLists = 8;

    // The owner is told of collisions and asked for netbook mode; a world
    // without one (tests) steps at 1/60 s and reports nothing.
    explicit PhysicsWorld(Sim* owner);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Steps by dt in substeps of 1/60 s, at most 4 (netbook: 1/30 s, at most
    // 2); nothing for dt <= 0 or a dt that is not a finite number. New body
    // positions reach the transforms, and queued contacts the script, once
    // Bullet's step has returned.
    void Step(float dt) override;
    // With a drawer attached: debug mode 77 and the world drawn into it.
    void DebugDraw() override;
    // The drawer DebugDraw uses (null: none). Not owned.
    void SetDebugDrawer(PhysicsDebugDrawer* drawer);

    // The wall body of the map: wall tiles are those whose predicate differs
    // from flag; walls are inset by wallDistance tiles; the body is in
    // `group` with mask -1 and runs the one-way test when oneWay is set.
    // Building it again replaces the earlier body. A wallDistance that is not
    // a finite number is refused with a log line.
    void SetWallTileCollision(const TileGrid& grid, TileTypePredicate predicate, int group, float wallDistance,
                              bool flag, bool oneWay);
    // The same for the secondary body, never one-way.
    void SetSecondaryTileCollision(const TileGrid& grid, TileTypePredicate predicate, int group, float wallDistance,
                                   bool flag);

    btDiscreteDynamicsWorld* GetDynamicsWorld() const { return mWorld; }
    btRigidBody* GetGroundBody() const { return mGroundBody; }
    btRigidBody* GetWallBody() const { return mWall.mBody; }
    btRigidBody* GetSecondaryBody() const { return mSecondary.mBody; }
    // The wall meshes (null until built, or when a grid gave no triangle).
    const btTriangleMesh* GetWallMesh() const { return mWall.mMesh; }
    const btTriangleMesh* GetSecondaryMesh() const { return mSecondary.mMesh; }
    bool IsStepping() const { return mStepping; }

    // A motion state moved by Bullet inside the step: its transform is told
    // once the step has returned.
    void DeferMotion(PhysicsMotionState* state);
    // Forgets a motion state about to be deleted.
    void ForgetMotion(PhysicsMotionState* state);

    // The wall segments of a grid in their eight lists (left, right, lower,
    // upper walls, then the four corners), before merging.
    static void CollectWallSegments(const TileGrid& grid, TileTypePredicate predicate, bool flag, float inset,
                                    std::vector<WallSegment> (&lists)[kWallLists]);
    // Joins the runs of one straight list (0 to 3) into long segments.
    static void MergeWallSegments(std::vector<WallSegment>& segments, int list);

    // Bullet's global contact hooks (set by every world; they only act on the
    // world being stepped).
    static bool OnContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int part0, int index0,
                               const btCollisionObjectWrapper* wrap1, int part1, int index1);
    static bool OnContactProcessed(btManifoldPoint& cp, void* body0, void* body1);
    // Whether a contact with a one-way wall triangle is kept: the triangle's
    // outer normal must face the other body.
    static bool ContactFacesTriangle(const btCollisionObjectWrapper* triangle, const btManifoldPoint& cp,
                                     bool triangleIsB);

private:
    struct TileBody
    {
        btTriangleMesh* mMesh = nullptr;
        btCollisionShape* mShape = nullptr;
        btMotionState* mMotionState = nullptr;
        btRigidBody* mBody = nullptr;
    };
    class DrawerAdapter;

    void BuildTileCollision(TileBody& slot, const TileGrid& grid, TileTypePredicate predicate, int group,
                            float wallDistance, bool flag, bool customMaterial, bool oneWay);
    void ReleaseTileBody(TileBody& slot);
    void DeliverAfterStep();

    Sim* mOwner;
    btBroadphaseInterface* mBroadphase = nullptr;
    btDefaultCollisionConfiguration* mConfiguration = nullptr;
    btCollisionDispatcher* mDispatcher = nullptr;
    btSequentialImpulseConstraintSolver* mSolver = nullptr;
    btDiscreteDynamicsWorld* mWorld = nullptr;
    btCollisionShape* mGroundShape = nullptr;
    btMotionState* mGroundMotionState = nullptr;
    btRigidBody* mGroundBody = nullptr;
    TileBody mSecondary;
    TileBody mWall;
    DrawerAdapter* mDrawer = nullptr;
    bool mStepping = false;
    // Entity pairs (GUIDs) in contact, in the order Bullet processed them.
    std::vector<uint32_t> mPendingContacts;
    std::vector<PhysicsMotionState*> mPendingMotion;
};
