/*
 * Runs a private Bullet world in which boxes and triangles push apart and pull together on the x-y
 * plane. CreateWorld builds the collision machinery, a fixed ground and the shared shapes, and
 * must come before bodies, which must come before the springs that tie them. CreateBody and
 * CreateConstraint append to mBodies and mConstraints and hand out the index as the number, which
 * stays valid because nothing is removed singly. Update steps the world, GetNodePosition reads the
 * result, and DestroyWorld deletes it all.
 */
#include "game/world/mapgensim.h"

#include "game/components/physics/physicsworld.h"
#include "util/stringbuilder.h"
#include "worldgenlib/minimumradius.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btBox2dBox2dCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvex2dConvex2dAlgorithm.h>
#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <BulletCollision/CollisionShapes/btConvex2dShape.h>
#include <BulletCollision/NarrowPhaseCollision/btMinkowskiPenetrationDepthSolver.h>

#include <cmath>
#include <cstdio>

::ComponentID MapGenSim::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("mapgensim");
    return id;
}

MapGenSim::~MapGenSim()
{
    // The world is the component's: an entity that goes without a
    // DestroyWorld takes it along.
    DestroyWorld();
}

void MapGenSim::GetDebugString(StringBuilder& out)
{
    // Both counts stop at 65536, so the longest text is 8 + 5 + 14 + 5 = 32 characters and fits
    // with its terminator.
    char text[96];
    snprintf(text, sizeof(text), "Bodies: %d Constraints: %d", GetBodyCount(), GetConstraintCount());
    out.Append(text);
}

void MapGenSim::CreateWorld()
{
    // Harmless on the first call, since DestroyWorld copes with null members. Without it a second
    // call would leak the old world and keep its body numbers.
    DestroyWorld();
    InstallBulletAllocator();
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    mConfig = new btDefaultCollisionConfiguration(info);
    mDispatcher = new btCollisionDispatcher(mConfig);
    auto* simplex = new btVoronoiSimplexSolver();
    simplex->setEqualVertexThreshold(0.0001f);
    mSimplex = simplex;
    mPenetration = new btMinkowskiPenetrationDepthSolver();
    // The create function keeps both solver pointers for the algorithms it makes, so they must
    // outlive it.
    mConvexAlgorithm = new btConvex2dConvex2dAlgorithm::CreateFunc(mSimplex, mPenetration);
    mBoxAlgorithm = new btBox2dBox2dCollisionAlgorithm::CreateFunc();
    // The dispatcher looks a pair up by its types in order, so box against triangle needs a row
    // each way round. Two boxes get their own algorithm.
    mDispatcher->registerCollisionCreateFunc(CONVEX_2D_SHAPE_PROXYTYPE, CONVEX_2D_SHAPE_PROXYTYPE, mConvexAlgorithm);
    mDispatcher->registerCollisionCreateFunc(BOX_2D_SHAPE_PROXYTYPE, CONVEX_2D_SHAPE_PROXYTYPE, mConvexAlgorithm);
    mDispatcher->registerCollisionCreateFunc(CONVEX_2D_SHAPE_PROXYTYPE, BOX_2D_SHAPE_PROXYTYPE, mConvexAlgorithm);
    mDispatcher->registerCollisionCreateFunc(BOX_2D_SHAPE_PROXYTYPE, BOX_2D_SHAPE_PROXYTYPE, mBoxAlgorithm);
    mBroadphase = new btDbvtBroadphase();
    mSolver = new btSequentialImpulseConstraintSolver();
    mWorld = new btDiscreteDynamicsWorld(mDispatcher, mBroadphase, mSolver, mConfig);
    // With no gravity, bodies move only through contacts and springs.
    mWorld->setGravity(btVector3(0, 0, 0));

    btCollisionShape* ground = new btBoxShape(btVector3(150, 50, 150));
    mShapes.push_back(ground);
    btTransform groundTransform;
    groundTransform.setIdentity();
    // With a half-height of 50 around y = -43, the ground reaches from y = -93 up to y = 7, and
    // from -150 to 150 in x.
    groundTransform.setOrigin(btVector3(0, -43, 0));
    auto* groundMotion = new btDefaultMotionState(groundTransform);
    // Mass 0 makes the body static. It is not put in mBodies, so it has no number and is not
    // counted; DestroyWorld finds it through the world's object array.
    btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, groundMotion, ground, btVector3(0, 0, 0));
    mWorld->addRigidBody(new btRigidBody(groundInfo));

    mBox = new btBox2dShape(btVector3(1, 1, 0.04f));
    btConvexHullShape* hull = new btConvexHullShape();
    hull->addPoint(btVector3(0, 0.96f, 0));
    hull->addPoint(btVector3(-0.96f, -0.96f, 0));
    hull->addPoint(btVector3(0.96f, -0.96f, 0));
    mTriangleHull = hull;
    // The 2-D shape refers to the hull and does not own it, so the hull is kept in mTriangleHull
    // for DestroyWorld.
    mTriangle = new btConvex2dShape(hull);
    mDiscInner = new btCylinderShapeZ(btVector3(1, 1, 0.04f));
    mDisc = new btConvex2dShape(static_cast<btConvexShape*>(mDiscInner));
    mBox->setMargin(0.03f);
    // DestroyWorld deletes the shapes in this list in a loop and mDisc, mDiscInner and
    // mTriangleHull by name. A shape must not be in both places, or it is deleted twice.
    mShapes.push_back(mBox);
    mShapes.push_back(mTriangle);
}

// Users go before what they use, roughly the reverse of CreateWorld. Pointers are nulled and lists
// cleared on the way, so a repeated call, such as the destructor's after an explicit one, does
// nothing.
void MapGenSim::DestroyWorld()
{
    if (mWorld)
    {
        // Constraints first: they refer to the bodies.
        for (btTypedConstraint* constraint : mConstraints)
        {
            mWorld->removeConstraint(constraint);
            delete constraint;
        }
        // Backwards, because Bullet fills the gap of a removed object with the last one; from the
        // end, no object is skipped.
        for (int i = mWorld->getNumCollisionObjects() - 1; i >= 0; --i)
        {
            btCollisionObject* object = mWorld->getCollisionObjectArray()[i];
            // Bullet leaves the motion state to whoever made it, so it is deleted along with its
            // body.
            if (btRigidBody* body = btRigidBody::upcast(object))
                delete body->getMotionState();
            mWorld->removeCollisionObject(object);
            delete object;
        }
    }
    mConstraints.clear();
    mBodies.clear();
    for (btCollisionShape* shape : mShapes)
        delete shape;
    mShapes.clear();
    // The inner shapes go after the 2-D shapes wrapped round them; mTriangle went in the loop
    // above.
    delete mDisc;
    delete mDiscInner;
    delete mTriangleHull;
    mBox = mTriangle = mDisc = mDiscInner = mTriangleHull = nullptr;
    delete mWorld;
    mWorld = nullptr;
    delete mSolver;
    mSolver = nullptr;
    delete mBroadphase;
    mBroadphase = nullptr;
    delete mDispatcher;
    mDispatcher = nullptr;
    // These go after the dispatcher that holds them and before the two solvers they point to.
    delete mConvexAlgorithm;
    delete mBoxAlgorithm;
    mConvexAlgorithm = mBoxAlgorithm = nullptr;
    delete mPenetration;
    mPenetration = nullptr;
    delete mSimplex;
    mSimplex = nullptr;
    delete mConfig;
    mConfig = nullptr;
}

void MapGenSim::Update(float dt)
{
    if (!mWorld)
        return;
    // Time beyond the single step is dropped: a dt of 200000 is 0.2 s, about twelve steps' worth,
    // yet moves the world by 1/60 s. A shorter dt adds up inside Bullet until a step is due.
    mWorld->stepSimulation(dt / 1000000.0f, 1, 1.0f / 60.0f);
    mWorld->debugDrawWorld();
}

int32_t MapGenSim::CreateBody(float x, float y, int32_t kind)
{
    if (!mWorld || !std::isfinite(x) || !std::isfinite(y) || GetBodyCount() >= kMaxBodies)
        return -1;
    btVector3 inertia(0, 0, 0);
    // Both kinds take the box's inertia, so a triangle resists turning just as a box does.
    mBox->calculateLocalInertia(1.0f, inertia);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(x, y, 0));
    auto* motion = new btDefaultMotionState(transform);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, motion, kind == 1 ? mBox : mTriangle, inertia);
    auto* body = new btRigidBody(info);
    body->setActivationState(ACTIVE_TAG);
    // These factors hold the body to the plane: no movement along z, no turning about x or y.
    body->setLinearFactor(btVector3(1, 1, 0));
    body->setAngularFactor(btVector3(0, 0, 1));
    mWorld->addRigidBody(body);
    body->setActivationState(ACTIVE_TAG);
    mBodies.push_back(body);
    return GetBodyCount() - 1;
}

int32_t MapGenSim::CreateConstraint(int32_t a, int32_t b)
{
    if (!mWorld || !IsBody(a) || !IsBody(b) || a == b || GetConstraintCount() >= kMaxConstraints)
        return -1;
    btTransform frameA, frameB;
    frameA.setIdentity();
    // The spring acts between b's centre and a point 10 units along a's own x axis, so swapping a
    // and b gives a different tie.
    frameA.setOrigin(btVector3(10, 0, 0));
    frameB.setIdentity();
    auto* spring = new btGeneric6DofSpringConstraint(*mBodies[static_cast<size_t>(a)], *mBodies[static_cast<size_t>(b)],
                                                     frameA, frameB, true);
    // An offset of -5 to 5 from that point lets b sit 5 to 15 units along a's x axis. Equal limits
    // lock y and z.
    spring->setLinearLowerLimit(btVector3(-5, 0, 0));
    spring->setLinearUpperLimit(btVector3(5, 0, 0));
    spring->setAngularLowerLimit(btVector3(0, 0, -1.5f));
    spring->setAngularUpperLimit(btVector3(0, 0, 1.5f));
    // The flag turns off collisions between the two tied bodies.
    mWorld->addConstraint(spring, true);
    spring->setDbgDrawSize(5.0f);
    // Axes 0 to 2 are linear and 3 to 5 angular, so the springs work along x and about z, the two
    // axes left free above.
    spring->enableSpring(0, true);
    spring->setStiffness(0, 39.478f);
    spring->setDamping(0, 0.5f);
    spring->enableSpring(5, true);
    spring->setStiffness(5, 39.478f);
    spring->setDamping(5, 0.3f);
    // The present offset becomes the rest position, so place bodies before tying them. With a
    // unturned and b 12 units along x, the offset is 12 - 10 = 2 and the spring rests there.
    spring->setEquilibriumPoint();
    mConstraints.push_back(spring);
    return GetConstraintCount() - 1;
}

// Reads the motion state, which holds the starting point until Update moves the body. On false, x
// and y are left untouched.
bool MapGenSim::GetNodePosition(int32_t body, float& x, float& y) const
{
    if (!IsBody(body))
        return false;
    btTransform transform;
    mBodies[static_cast<size_t>(body)]->getMotionState()->getWorldTransform(transform);
    x = transform.getOrigin().x();
    y = transform.getOrigin().y();
    return true;
}

// An unknown number gives 0, the same as a body on the plane; use IsBody to tell them apart.
float MapGenSim::GetNodeZ(int32_t body) const
{
    if (!IsBody(body))
        return 0.0f;
    btTransform transform;
    mBodies[static_cast<size_t>(body)]->getMotionState()->getWorldTransform(transform);
    return transform.getOrigin().z();
}

void MapGenSim::GetMinimumRadius(const std::vector<float>& xy, float& centreX, float& centreY, float& radius)
{
    // The leading :: picks the free function; without it the name would find this member.
    const MinimumRadius circle = ::GetMinimumRadius(xy);
    centreX = circle.centreX;
    centreY = circle.centreY;
    radius = circle.radius;
}
