#pragma once

// A small two-dimensional physics world of its own on one entity, apart from
// the game's physics world: scripts drop bodies into it, tie them together
// with springs, step it and read the bodies back, to let a cluster of areas
// settle before a map is laid out. Bodies move only in the x-y plane and turn
// only about z. Main thread only (GetMinimumRadius excepted).

#include "simlib/component.h"

#include <cstdint>
#include <vector>

class btBroadphaseInterface;
class btCollisionAlgorithmCreateFunc;
class btCollisionDispatcher;
class btCollisionShape;
class btConvexPenetrationDepthSolver;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class btTypedConstraint;
class btVoronoiSimplexSolver;

class MapGenSim : public Component
{
public:
    static constexpr int32_t kMaxBodies = 65536;
    static constexpr int32_t kMaxConstraints = 65536;

    MapGenSim() = default;
    // Destroys the world with everything in it.
    ~MapGenSim() override;

    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "MapGenSim"; }
    // "Bodies: " + body count + " Constraints: " + constraint count.
    void GetDebugString(StringBuilder& out) override;

    // Builds the world (a world already built is destroyed first).
    void CreateWorld();
    // Deletes the world, its bodies, constraints and shapes; numbers handed
    // out before count from 0 again after the next CreateWorld.
    void DestroyWorld();
    bool HasWorld() const { return mWorld != nullptr; }
    // Steps by dt / 1000000 seconds, at most one step of 1/60 s.
    void Update(float dt) override;

    // A body of mass 1 at (x, y, 0): a box for kind 1, else a triangle.
    // -1 when there is no world, the point is not finite or the bodies are
    // at their ceiling.
    int32_t CreateBody(float x, float y, int32_t kind);
    // A spring between two bodies; -1 without a world, for a body number
    // that names no body, for a body tied to itself, or at the ceiling.
    int32_t CreateConstraint(int32_t a, int32_t b);
    bool IsBody(int32_t body) const { return body >= 0 && body < static_cast<int32_t>(mBodies.size()); }
    // The body's position in the plane; false for a number that names none.
    bool GetNodePosition(int32_t body, float& x, float& y) const;
    // The body's z (for checks that bodies stay on the plane).
    float GetNodeZ(int32_t body) const;

    int32_t GetBodyCount() const { return static_cast<int32_t>(mBodies.size()); }
    int32_t GetConstraintCount() const { return static_cast<int32_t>(mConstraints.size()); }

    // The bounding circle of x, y pairs (see worldgenlib/minimumradius.h).
    static void GetMinimumRadius(const std::vector<float>& xy, float& centreX, float& centreY, float& radius);

private:
    btDiscreteDynamicsWorld* mWorld = nullptr;
    std::vector<btCollisionShape*> mShapes; // ground box, 2-D box, 2-D triangle
    btBroadphaseInterface* mBroadphase = nullptr;
    btCollisionDispatcher* mDispatcher = nullptr;
    btSequentialImpulseConstraintSolver* mSolver = nullptr;
    btDefaultCollisionConfiguration* mConfig = nullptr;
    btVoronoiSimplexSolver* mSimplex = nullptr;
    btConvexPenetrationDepthSolver* mPenetration = nullptr;
    btCollisionAlgorithmCreateFunc* mConvexAlgorithm = nullptr;
    btCollisionAlgorithmCreateFunc* mBoxAlgorithm = nullptr;
    std::vector<btRigidBody*> mBodies;
    btCollisionShape* mBox = nullptr;
    btCollisionShape* mTriangle = nullptr;
    btCollisionShape* mDisc = nullptr;
    btCollisionShape* mTriangleHull = nullptr;
    btCollisionShape* mDiscInner = nullptr;
    std::vector<btTypedConstraint*> mConstraints;
};
