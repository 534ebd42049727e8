#include "game/components/physics/physicsworld.h"

#include "game/components/physics/physicscomponent.h"
#include "simlib/entity.h"
#include "simlib/sim.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr int kPoolSize = 4096;
constexpr btScalar kSubstep = btScalar(0.016666668);
constexpr btScalar kNetbookSubstep = btScalar(0.033333335);
constexpr int kMaxSubsteps = 4;
constexpr int kMaxNetbookSubsteps = 2;
// Wireframe, feature text, contact points and text.
constexpr int kDebugMode = 77;

// Bullet's blocks come from the engine's allocator like every other.
void* BulletAlloc(size_t size)
{
    return ::operator new(size);
}
void BulletFree(void* block)
{
    ::operator delete(block);
}
void* BulletAllocAligned(size_t size, int alignment)
{
    return ::operator new(size, std::align_val_t(static_cast<size_t>(alignment)));
}
void BulletFreeAligned(void* block)
{
    // The aligned delete of the engine frees a block of either kind.
    ::operator delete(block, std::align_val_t(16));
}

} // namespace

void InstallBulletAllocator()
{
    static const bool installed = [] {
        btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);
        btAlignedAllocSetCustomAligned(&BulletAllocAligned, &BulletFreeAligned);
        return true;
    }();
    (void)installed;
}

namespace
{

// The world whose step is running on this thread: the global hooks act for
// it alone.
thread_local PhysicsWorld* tStepping = nullptr;

// What the contact-added hook said of the point being added.
struct AddVerdict
{
    const btManifoldPoint* mPoint = nullptr;
    bool mRejected = false;
};
thread_local AddVerdict tVerdict;

// Bullet calls the contact-added hook and ignores its answer. This result
// object, which every narrow-phase path writes through, removes the point
// again when the hook rejected it.
class OneWayManifoldResult : public btManifoldResult
{
public:
    using btManifoldResult::btManifoldResult;

    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        tVerdict = AddVerdict();
        btManifoldResult::addContactPoint(normalOnBInWorld, pointInWorld, depth);
        if (!tVerdict.mRejected || !tVerdict.mPoint || !m_manifoldPtr)
            return;
        const int count = m_manifoldPtr->getNumContacts();
        for (int i = 0; i < count; ++i)
        {
            if (&m_manifoldPtr->getContactPoint(i) == tVerdict.mPoint)
            {
                m_manifoldPtr->removeContactPoint(i);
                break;
            }
        }
        tVerdict = AddVerdict();
    }
};

// The dispatcher's near callback with the result object above; otherwise
// what Bullet does for a pair of overlapping proxies.
void OneWayNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    auto* object0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* object1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!dispatcher.needsCollision(object0, object1))
        return;
    btCollisionObjectWrapper wrap0(nullptr, object0->getCollisionShape(), object0, object0->getWorldTransform(), -1,
                                   -1);
    btCollisionObjectWrapper wrap1(nullptr, object1->getCollisionShape(), object1, object1->getWorldTransform(), -1,
                                   -1);
    if (!pair.m_algorithm)
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!pair.m_algorithm)
        return;
    OneWayManifoldResult result(&wrap0, &wrap1);
    if (info.m_dispatchFunc == btDispatcherInfo::DISPATCH_DISCRETE)
    {
        pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
    }
    else
    {
        const btScalar toi = pair.m_algorithm->calculateTimeOfImpact(object0, object1, info, &result);
        if (info.m_timeOfImpact > toi)
            info.m_timeOfImpact = toi;
    }
}

Vector3 ToVector(const btVector3& v)
{
    return Vector3(v.x(), v.y(), v.z());
}
} // namespace

// Bullet's debug drawer over ours.
class PhysicsWorld::DrawerAdapter : public btIDebugDraw
{
public:
    PhysicsDebugDrawer* mTarget = nullptr;
    int mMode = 0;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override
    {
        mTarget->DrawLine(ToVector(from), ToVector(to), ToVector(colour));
    }
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance, int lifeTime,
                          const btVector3& colour) override
    {
        drawLine(point, point + normal * distance, colour);
    }
    void reportErrorWarning(const char* text) override { LogMessage(LOG_WARNING, LOG_GENERAL, "Physics: %s", text); }
    void draw3dText(const btVector3& at, const char* text) override { mTarget->DrawText(ToVector(at), text); }
    void setDebugMode(int mode) override { mMode = mode; }
    int getDebugMode() const override { return mMode; }
};

PhysicsWorld::PhysicsWorld(Sim* owner) : mOwner(owner)
{
    InstallBulletAllocator();
    mBroadphase = new btDbvtBroadphase(new btHashedOverlappingPairCache());
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
    mConfiguration = new btDefaultCollisionConfiguration(info);
    mDispatcher = new btCollisionDispatcher(mConfiguration);
    mDispatcher->setNearCallback(&OneWayNearCallback);
    mSolver = new btSequentialImpulseConstraintSolver();
    mWorld = new btDiscreteDynamicsWorld(mDispatcher, mBroadphase, mSolver, mConfiguration);
    mWorld->setGravity(btVector3(0, kGravity, 0));
    btContactSolverInfo& solver = mWorld->getSolverInfo();
    solver.m_numIterations = 4;
    // Two defaults Bullet has changed since the behaviour this world is tuned
    // for: a body pushed into a wall is put back out as briskly as before,
    // and slow bounces keep their restitution.
    solver.m_erp2 = btScalar(0.8);
    solver.m_restitutionVelocityThreshold = 0;

    mGroundShape = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
    mGroundMotionState = new btDefaultMotionState();
    btRigidBody::btRigidBodyConstructionInfo ground(0, mGroundMotionState, mGroundShape, btVector3(0, 0, 0));
    mGroundBody = new btRigidBody(ground);
    mGroundBody->setRestitution(btScalar(0.5));
    mGroundBody->setFriction(btScalar(1.0));
    mWorld->addRigidBody(mGroundBody, kGroundGroup, -1);

    gContactAddedCallback = &PhysicsWorld::OnContactAdded;
    gContactProcessedCallback = &PhysicsWorld::OnContactProcessed;
}

PhysicsWorld::~PhysicsWorld()
{
    mWorld->removeRigidBody(mGroundBody);
    delete mGroundBody;
    delete mGroundMotionState;
    ReleaseTileBody(mSecondary);
    ReleaseTileBody(mWall);
    delete mGroundShape;
    delete mWorld;
    delete mSolver;
    delete mDispatcher;
    delete mConfiguration;
    // The broadphase does not own the pair cache it was given.
    btOverlappingPairCache* cache = mBroadphase->getOverlappingPairCache();
    delete mBroadphase;
    delete cache;
    delete mDrawer;
}

void PhysicsWorld::ReleaseTileBody(TileBody& slot)
{
    if (slot.mBody)
        mWorld->removeRigidBody(slot.mBody);
    delete slot.mBody;
    delete slot.mMotionState;
    delete slot.mShape;
    delete slot.mMesh;
    slot = TileBody();
}

void PhysicsWorld::Step(float dt)
{
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    const bool netbook = mOwner && mOwner->GetOwner() && mOwner->GetOwner()->IsNetbookMode();
    {
        PROFILE_SCOPE("PhysicsWorld::Step");
        PhysicsWorld* outer = tStepping;
        tStepping = this;
        mStepping = true;
        mWorld->stepSimulation(dt, netbook ? kMaxNetbookSubsteps : kMaxSubsteps, netbook ? kNetbookSubstep : kSubstep);
        mStepping = false;
        tStepping = outer;
    }
    DeliverAfterStep();
}

void PhysicsWorld::DeliverAfterStep()
{
    // Positions first, so a script told of a contact sees where the bodies
    // are. Either list may grow while it is walked (a script may step again).
    // Each list is walked from a local copy, whose storage is handed back
    // afterwards unless a nested step filled the list again: the lists keep
    // their capacity and a step allocates nothing for them.
    std::vector<PhysicsMotionState*> moved;
    moved.swap(mPendingMotion);
    for (PhysicsMotionState* state : moved)
        state->ApplyPending();
    moved.clear();
    if (mPendingMotion.empty())
        mPendingMotion.swap(moved);
    std::vector<uint32_t> contacts;
    contacts.swap(mPendingContacts);
    if (mOwner)
    {
        for (size_t i = 0; i + 1 < contacts.size(); i += 2)
        {
            // An entity an earlier report removed is no longer reported.
            Entity* a = mOwner->GetEntityByGUID(contacts[i]);
            Entity* b = mOwner->GetEntityByGUID(contacts[i + 1]);
            if (a && b)
                mOwner->OnPhysicsCollision(a, b);
        }
    }
    contacts.clear();
    if (mPendingContacts.empty())
        mPendingContacts.swap(contacts);
}

void PhysicsWorld::DeferMotion(PhysicsMotionState* state)
{
    mPendingMotion.push_back(state);
}

void PhysicsWorld::ForgetMotion(PhysicsMotionState* state)
{
    mPendingMotion.erase(std::remove(mPendingMotion.begin(), mPendingMotion.end(), state), mPendingMotion.end());
}

void PhysicsWorld::SetDebugDrawer(PhysicsDebugDrawer* drawer)
{
    if (!drawer)
    {
        mWorld->setDebugDrawer(nullptr);
        delete mDrawer;
        mDrawer = nullptr;
        return;
    }
    if (!mDrawer)
        mDrawer = new DrawerAdapter();
    mDrawer->mTarget = drawer;
    mWorld->setDebugDrawer(mDrawer);
}

void PhysicsWorld::DebugDraw()
{
    btIDebugDraw* drawer = mWorld->getDebugDrawer();
    if (!drawer)
        return;
    drawer->setDebugMode(kDebugMode);
    mWorld->debugDrawWorld();
}

bool PhysicsWorld::OnContactProcessed(btManifoldPoint& cp, void* body0, void* body1)
{
    if (!tStepping)
        return false;
    const auto* a = static_cast<const Entity*>(static_cast<btCollisionObject*>(body0)->getUserPointer());
    const auto* b = static_cast<const Entity*>(static_cast<btCollisionObject*>(body1)->getUserPointer());
    if (a && b)
    {
        tStepping->mPendingContacts.push_back(a->GetGUID());
        tStepping->mPendingContacts.push_back(b->GetGUID());
    }
    return false;
}

bool PhysicsWorld::OnContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int part0, int index0,
                                  const btCollisionObjectWrapper* wrap1, int part1, int index1)
{
    // A triangle of a mesh arrives wrapped with its mesh as the parent; a
    // one-way mesh carries a user pointer.
    bool keep = true;
    const btCollisionObjectWrapper* parent0 = wrap0 ? wrap0->m_parent : nullptr;
    const btCollisionObjectWrapper* parent1 = wrap1 ? wrap1->m_parent : nullptr;
    if (parent0 && parent0->getCollisionShape()->getUserPointer())
        keep = ContactFacesTriangle(wrap0, cp, false);
    else if (parent1 && parent1->getCollisionShape()->getUserPointer())
        keep = ContactFacesTriangle(wrap1, cp, true);
    tVerdict.mPoint = &cp;
    tVerdict.mRejected = !keep;
    return keep;
}

bool PhysicsWorld::ContactFacesTriangle(const btCollisionObjectWrapper* triangle, const btManifoldPoint& cp,
                                        bool triangleIsB)
{
    const btCollisionShape* shape = triangle->getCollisionShape();
    if (shape->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
        return true;
    const btTriangleShape* t = static_cast<const btTriangleShape*>(shape);
    const btVector3& v0 = t->m_vertices1[0];
    const btVector3& v1 = t->m_vertices1[1];
    const btVector3& v2 = t->m_vertices1[2];
    // The face normal in world space (the mesh may be placed with a turn).
    const btVector3 n = triangle->getWorldTransform().getBasis() * (v0 - v1).cross(v2 - v1);
    // The contact normal is on body B and points towards A: it points from
    // the triangle towards the other body when the triangle is B.
    const btVector3 towardsOther = triangleIsB ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    return n.dot(towardsOther) >= 0;
}
