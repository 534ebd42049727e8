// The Physics component and its script class, driven by real scripts through
// the product's simulation and read back from Bullet: shapes standing on the
// ground, the motor in the entity's frame, filtering, world membership,
// contacts delivered after the step, and bad script values kept out of
// Bullet.

#include "support/scriptedgametest.h"

#include "game/components/physics/physicscomponent.h"
#include "game/components/physics/physicsworld.h"
#include "game/components/transform.h"
#include "maplib/tilegrid.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/entitymanager.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"
#include "util/stringbuilder.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
// Tells the physics world which tile types get walls; the wall test gives type 1 to one column of
// its grid.
bool IsWallType(uint8_t type)
{
    return type == 1;
}

// Starts the product's game with a main script of Lua helpers. Body builds a ready collider, hits
// gathers the reported contact pairs, and a test may set onhit to act from inside the collision
// callback.
class PhysicsTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // Body sets the mass before the shape, so the rigid body is built with it. In Lua 0 counts
        // as true, so "mass or 1" keeps an explicit 0 and falls back to 1 just when the argument
        // is left out. Hit accepts a pair in either order, since the order of the two GUIDs in a
        // contact is not fixed.
        mData.Write("scripts/main.lua", R"(
            function Update() end
            function PushEntityEvent() end
            hits = {}
            function OnPhysicsCollision(a, b)
                hits[#hits + 1] = {a, b}
                if onhit then onhit(a, b) end
            end
            -- A body on the ground at (x, z) that collides with the ground
            -- (64), walls (128) and other bodies (1).
            function Body(x, z, mass)
                local e = TheSim:CreateEntity()
                local t = e:AddTransform()
                t:SetPosition(x, 0, z)
                local p = e:AddPhysics()
                p:SetMass(mass or 1)
                p:SetSphere(0.5)
                p:CollidesWith(1 + 64 + 128)
                return e, p, t
            end
            function Hit(a, b)
                for _, h in ipairs(hits) do
                    if (h[1] == a and h[2] == b) or (h[1] == b and h[2] == a) then return true end
                end
                return false
            end
            function HitAny(g)
                for _, h in ipairs(hits) do
                    if h[1] == g or h[2] == g then return true end
                end
                return false
            end
        )");
        mStorage = std::make_unique<PersistentStorage>();
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
        // A failed ASSERT inside a helper returns from that helper alone, so without this check
        // SetUp would go on to use a game that did not start.
        if (HasFatalFailure())
            return;
        mWorld = mGame->GetSimulation()->GetComponentContext()->GetPhysicsWorld();
        ASSERT_NE(mWorld, nullptr);
    }

    // Returns null when the global names no entity or the entity has no physics.
    PhysicsComponent* PhysicsOfGlobal(const char* name)
    {
        Entity* entity = EntityOfGlobal(name);
        return entity ? entity->GetComponent<PhysicsComponent>() : nullptr;
    }
    // Counts everything in Bullet's world, the ground included, so tests compare it with a count
    // taken beforehand.
    int BodiesInWorld() { return mWorld->GetDynamicsWorld()->getNumCollisionObjects(); }

    std::unique_ptr<PersistentStorage> mStorage;
    PhysicsWorld* mWorld = nullptr;
};

TEST_F(PhysicsTest, ANewComponentAndTheScriptFaceAnswerTheirPlainValues)
{
    // Group and mask numbers are cut to a whole number and wrapped to 16 bits: 70000 - 65536 =
    // 4464, -1 becomes 65535, and NaN becomes 0. CollidesWith adds bits to the mask: 1, then 2^40
    // + 6, whose low 16 bits are 6, gives 7. The first ClearMotorVelOverride brings back the plain
    // motor velocity (1, 2, 2); the second, with no override left, zeroes it. Up to SetSphere
    // there is no body, so the setters just store their values.
    EXPECT_EQ(Run(R"(
        ent = TheSim:CreateEntity()
        ent:AddTransform()
        p = ent:AddPhysics()
        assert(Ents[ent:GetGUID()].Physics == p)
        local x, y, z = p:GetVelocity()
        assert(x == 0 and y == 0 and z == 0)
        assert(p:GetCollisionGroup() == 1 and p:GetCollisionMask() == 0 and p:IsActive() == true)
        assert(p:GetRadius() == 1 and p:GetHeight() == 1 and p:GetMass() == 0)
        assert(p:GeoProbe(1, 2, 3, 4) == false and p:IsPassable('x') == true and p:CheckGridOffset() == true)
        p:CollidesWith(1.7) assert(p:GetCollisionMask() == 1)
        p:CollidesWith(2 ^ 40 + 6) assert(p:GetCollisionMask() == 7)
        p:SetCollisionGroup(70000) assert(p:GetCollisionGroup() == 4464)
        p:SetCollisionGroup(-1) assert(p:GetCollisionGroup() == 65535)
        p:SetCollisionGroup(0 / 0) assert(p:GetCollisionGroup() == 0)
        p:SetCollisionGroup(1e300) p:SetCollisionGroup(-1e300) p:SetCollisionGroup(1 / 0)
        p:ClearCollisionMask() assert(p:GetCollisionMask() == 0)
        p:SetMotorVel(1, 2, 2) assert(p:GetMotorSpeed() == 3)
        p:SetMotorVelOverride(0, 0, 5)
        p:ClearMotorVelOverride()
        x, y, z = p:GetMotorVel() assert(x == 1 and y == 2 and z == 2)
        p:ClearMotorVelOverride()
        x, y, z = p:GetMotorVel() assert(x == 0 and y == 0 and z == 0)
        PhysicsCollisionCallbacks = {}
        local f = function() end
        p:SetCollisionCallback(f) assert(PhysicsCollisionCallbacks[ent:GetGUID()] == f)
        p:SetCollisionCallback() assert(PhysicsCollisionCallbacks[ent:GetGUID()] == nil)
        local ok, message = pcall(p.SetActive, p, nil)
        assert(not ok and string.find(message, 'boolean expected'), message)
        -- Without a body every operation is harmless.
        p:SetMass(2) p:SetVel(1, 0, 0) p:Teleport(1, 2, 3) p:SetCollides(false) p:SetActive(false) p:SetActive(true)
        assert(p:GetMass() == 2 and select(1, Ents[ent:GetGUID()].Transform:GetLocalPosition()) == 1)
        p:SetSphere(1)
        p:SetCollides()
        p:SetCollisionGroup(1)
    )"),
              "");
    PhysicsComponent* physics = PhysicsOfGlobal("ent");
    ASSERT_NE(physics, nullptr);
    EXPECT_FALSE(physics->GetCollides());
    // With this flag Bullet still detects contacts but does not push the bodies apart.
    EXPECT_NE(physics->GetBody()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
    StringBuilder text;
    EXPECT_EQ(Run("p:CollidesWith(1 + 4 + 256) p:SetCollides(1, true)"), "");
    EXPECT_TRUE(physics->GetCollides());
    physics->GetDebugString(text);
    // The mask was cleared earlier and now holds 1 + 4 + 256; the expected text lists 1 and 4 and
    // leaves 256 out.
    EXPECT_EQ(std::string(text.GetString()), "Collision Group: 1 Mask: 1,4, (ACTIVE) Vel: 0.00");
    // Wrapping also holds beyond one full turn below zero: -65537 + 2 * 65536 = 65535.
    EXPECT_EQ(PhysicsComponent::ToBits16(-65537.0), 65535);
    // Pins the hash of the component's id, so a change to the name it is made from fails here.
    EXPECT_EQ(PhysicsComponent::ComponentID().GetHash(), 0xEA2FFC07u);
    EXPECT_STREQ(physics->GetName(), "Physics");
}

TEST_F(PhysicsTest, AddPhysicsOnAnEntityWithoutATransformIsAScriptError)
{
    // The failed call must also leave nothing behind: the entity's Physics field stays nil.
    EXPECT_EQ(Run(R"(
        local e = TheSim:CreateEntity()
        local ok, message = pcall(e.AddPhysics, e)
        assert(not ok and string.find(message, 'Transform'), message)
        assert(Ents[e:GetGUID()].Physics == nil)
    )"),
              "");
}

struct ShapeCase
{
    const char* call;
    float childY;       // the primitive's height in the compound
    Vector3 halfExtent; // of the body's box at heading 0 (x, y, z)
};

TEST_F(PhysicsTest, EveryShapeStandsOnTheEntitysOriginPlane)
{
    // In these cases childY equals the half height, which puts the bottom of the shape on the
    // origin plane. A capsule's height is its straight part: 1 + 2 * 0.5 = 2 in full, so its
    // centre is at 1. A cylinder or rectangle takes its full height. In SetRectangle(1, 2, 3) the
    // 3 is the half extent along x and the 1 the one along z.
    const ShapeCase cases[] = {
        {"p:SetSphere(1.5)", 1.5f, {1.5f, 1.5f, 1.5f}},        {"p:SetCapsule(0.5, 1)", 1.0f, {0.5f, 1.0f, 0.5f}},
        {"p:SetCylinder(1, 3)", 1.5f, {1.0f, 1.5f, 1.0f}},     {"p:SetRectangle(1, 2)", 1.0f, {1.0f, 1.0f, 1.0f}},
        {"p:SetRectangle(1, 2, 3)", 1.0f, {3.0f, 1.0f, 1.0f}},
    };
    // The entity stands away from the origin at (2, 5, -3), so a shape placed in world space
    // instead of relative to the entity would show.
    ASSERT_EQ(Run("ent = TheSim:CreateEntity() ent:AddTransform():SetPosition(2, 5, -3) p = ent:AddPhysics()"), "");
    PhysicsComponent* physics = PhysicsOfGlobal("ent");
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(Run(c.call), "");
        const btCompoundShape* compound = physics->GetCompoundShape();
        // The same component takes the shapes one after another, so a count of 1 proves that the
        // new shape replaced the old one.
        ASSERT_EQ(compound->getNumChildShapes(), 1);
        EXPECT_FLOAT_EQ(compound->getChildTransform(0).getOrigin().y(), c.childY);
        btVector3 low, high;
        btRigidBody* body = physics->GetBody();
        body->getCollisionShape()->getAabb(body->getWorldTransform(), low, high);
        // Bullet pads a box by its collision margin.
        const float pad = 0.1f;
        EXPECT_NEAR(low.y(), 5.0f, pad);
        EXPECT_NEAR(high.y(), 5.0f + 2.0f * c.halfExtent.y, pad);
        EXPECT_NEAR(high.x() - low.x(), 2.0f * c.halfExtent.x, 2 * pad);
        EXPECT_NEAR(high.z() - low.z(), 2.0f * c.halfExtent.z, 2 * pad);
        // Low plus high is twice the centre, so 4 means the box is centred on the entity's x of 2.
        EXPECT_NEAR(low.x() + high.x(), 4.0f, pad);
        // A zero angular factor stops Bullet from turning the body, so contacts cannot tip it
        // over.
        EXPECT_EQ(body->getAngularFactor(), btVector3(0, 0, 0));
    }
}

// One motor setting and the world velocity it should produce; the heading is in degrees.
struct MotorCase
{
    float heading;
    Vector3 scale;
    Vector3 motor;
    Vector3 expected;
};

TEST_F(PhysicsTest, TheMotorTurnsWithTheHeadingAndGrowsWithTheScale)
{
    // Turning by a positive heading takes +x towards -z.
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    // The scale applies along the world axes, after the turn. At heading 30 with scale (1, 1, 3)
    // the motor (1, 0, 0) turns into (0.866, 0, -0.5) and then grows to (0.866, 0, -1.5); scaling
    // first would leave z at -0.5.
    const MotorCase cases[] = {
        {0.0f, {1, 1, 1}, {3, 0, 0}, {3, 0, 0}},    {90.0f, {1, 1, 1}, {1, 0, 0}, {0, 0, -1}},
        {90.0f, {2, 2, 2}, {1, 0, 0}, {0, 0, -2}},  {30.0f, {1, 1, 3}, {1, 0, 0}, {c30, 0, -3 * s30}},
        {-90.0f, {1, 1, 1}, {0, 0, 2}, {-2, 0, 0}}, {180.0f, {1, 4, 1}, {0, 0.5f, 0}, {0, 2, 0}},
    };
    for (const MotorCase& c : cases)
    {
        SCOPED_TRACE(c.heading);
        char script[512];
        // No mass is set, so these bodies keep the default of 0 and the motor has to move them all
        // the same.
        snprintf(script, sizeof(script),
                 "ent = TheSim:CreateEntity() local t = ent:AddTransform() t:SetRotation(%f) t:SetScale(%f, %f, %f) "
                 "p = ent:AddPhysics() p:SetSphere(0.5) p:SetMotorVel(%f, %f, %f)",
                 c.heading, c.scale.x, c.scale.y, c.scale.z, c.motor.x, c.motor.y, c.motor.z);
        ASSERT_EQ(Run(script), "");
        Frames(2);
        const Vector3 v = PhysicsOfGlobal("ent")->GetVelocity();
        EXPECT_NEAR(v.x, c.expected.x, 1e-4);
        EXPECT_NEAR(v.y, c.expected.y, 1e-4);
        EXPECT_NEAR(v.z, c.expected.z, 1e-4);
        // The entity follows its body.
        const Vector3 at = EntityOfGlobal("ent")->GetTransform()->GetPosition();
        // A positive dot product means the entity has moved from the origin in the expected
        // direction, without fixing how far.
        EXPECT_GT(at.x * c.expected.x + at.y * c.expected.y + at.z * c.expected.z, 0.0f);
        // The next case starts its own body at the origin, so this one is removed first.
        ASSERT_EQ(Run("ent:Retire()"), "");
    }
}

TEST_F(PhysicsTest, TheBodyIsInTheWorldExactlyWhileActiveAndAwake)
{
    // The ground's own collision objects are already in the world, so this count is the baseline
    // for the checks below.
    const int ground = BodiesInWorld();
    ASSERT_EQ(Run("ent = TheSim:CreateEntity() ent:AddTransform() p = ent:AddPhysics() p:SetSphere(1)"), "");
    EXPECT_EQ(BodiesInWorld(), ground) << "a first body waits for its entity to wake";
    Frames(1);
    EXPECT_EQ(BodiesInWorld(), ground + 1);
    ASSERT_EQ(Run("p:SetActive(false) assert(p:IsActive() == false)"), "");
    EXPECT_EQ(BodiesInWorld(), ground);
    ASSERT_EQ(Run("p:SetActive(true) p:SetCapsule(1, 2) p:SetMass(3) p:SetCollisionGroup(2) p:CollidesWith(64)"), "");
    EXPECT_EQ(BodiesInWorld(), ground + 1) << "a new shape, mass or filter keeps the body in the world";
    // Read after the changes above, because a new shape may have replaced the body and left an
    // older pointer stale.
    btRigidBody* body = PhysicsOfGlobal("ent")->GetBody();
    // Bullet keeps the filter in the broadphase proxy made when the body is added, so this shows
    // that the new group and mask reached the world and not just the component.
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterMask, 64);
    EntityManager* manager = mGame->GetSimulation()->GetEntityManager();
    Entity* entity = EntityOfGlobal("ent");
    manager->SetEntitySleeping(entity, true);
    EXPECT_EQ(BodiesInWorld(), ground);
    // Being active is not enough: SetActive(true) and a new shape on a sleeping entity must not
    // put the body back.
    ASSERT_EQ(Run("p:SetActive(true) p:SetSphere(2)"), "");
    EXPECT_EQ(BodiesInWorld(), ground) << "an asleep entity's body stays out";
    manager->SetEntitySleeping(entity, false);
    EXPECT_EQ(BodiesInWorld(), ground + 1);
    ASSERT_EQ(Run("ent:Retire()"), "");
    // The frames give the retired entity time to be removed before the final count.
    Frames(2);
    EXPECT_EQ(BodiesInWorld(), ground);
}

TEST_F(PhysicsTest, ARebuiltBodyStartsWhereTheEntityIsAndKeepsItsContactSetting)
{
    // The motor first carries the body well away from x = 0, so a rebuilt body that started at the
    // origin could not be mistaken for one that kept its place.
    ASSERT_EQ(Run("a, p, t = Body(0, 0) p:SetMotorVel(6, 0, 0)"), "");
    Frames(15);
    ASSERT_EQ(Run("p:Stop() p:SetCollides(false) p:SetCapsule(0.5, 1)"), "");
    const float before = EntityOfGlobal("a")->GetTransform()->GetPosition().x;
    EXPECT_GT(before, 2.0f);
    Frames(3);
    // Stop must hold for the new body too. The body covered more than 2 units in 15 frames, so a
    // motor still running would add over 0.4 in these 3 and break the limit of 0.2.
    EXPECT_NEAR(EntityOfGlobal("a")->GetTransform()->GetPosition().x, before, 0.2f);
    PhysicsComponent* physics = PhysicsOfGlobal("a");
    // SetCollides(false) came before the new shape, so the flag must have been carried over to the
    // rebuilt body.
    EXPECT_NE(physics->GetBody()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
    // The script's SetPosition moves the body too.
    ASSERT_EQ(Run("t:SetPosition(-7, 0, 1)"), "");
    // Read before any frame runs: SetPosition moves the body at once, not at the next step.
    EXPECT_FLOAT_EQ(physics->GetBody()->getWorldTransform().getOrigin().x(), -7.0f);
    Frames(2);
    EXPECT_NEAR(EntityOfGlobal("a")->GetTransform()->GetPosition().x, -7.0f, 0.1f);
}

TEST_F(PhysicsTest, MeetingBodiesReachTheScriptAndTheGroundAndWallsDoNot)
{
    TileGrid grid;
    grid.Resize(8, 8);
    // Column 6 gets type 1, which IsWallType accepts; the other columns get 0 and raise no walls.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            *grid.At(x, y) = Tile(x == 6 ? 1 : 0, 0);
    // The wall tile column x = 6 spans X(6) = 24 - 16 - 2 = 6 .. 10; its
    // left wall stands at 7.
    mWorld->SetWallTileCollision(grid, &IsWallType, PhysicsWorld::kWallGroup, 0.25f, false, true);
    // Bodies a and b start 8 units apart on the line z = -8 and run head-on at 6 each. Body c runs
    // along z = 2 towards the wall, out of their way.
    ASSERT_EQ(Run(R"(
        a, pa = Body(-12, -8) pa:SetMotorVel(6, 0, 0)
        b, pb = Body(-4, -8) pb:SetMotorVel(-6, 0, 0)
        c, pc, tc = Body(0, 2) pc:SetMotorVel(6, 0, 0)
    )"),
              "");
    Frames(45);
    // With a radius of 0.5 and the wall at 7, body c should stop with its centre near 6.5. The
    // contact with the wall happens, as its position shows, yet must not appear in hits.
    EXPECT_EQ(Run(R"(
        assert(Hit(a:GetGUID(), b:GetGUID()), 'the two bodies met')
        assert(not HitAny(c:GetGUID()), 'ground and wall contacts are not reported')
        local x = tc:GetWorldPosition()
        assert(x > 5.5 and x < 7, 'the third body stands at the wall: ' .. x)
    )"),
              "");
}

TEST_F(PhysicsTest, AMassZeroBodyDrivenByItsMotorPushesADynamicOne)
{
    // The pusher starts 6 units behind the other body and, with two radii of 0.5, touches it after
    // 5 units, at x = -1.
    ASSERT_EQ(Run(R"(
        -- Mass 0 before the shape: SetMass(0) on a built body makes it static.
        pusher, pp = Body(-6, 0, 0) pp:SetMotorVel(4, 0, 0)
        pushed = Body(0, 0)
    )"),
              "");
    Frames(60);
    const float pusher = EntityOfGlobal("pusher")->GetTransform()->GetPosition().x;
    const float pushed = EntityOfGlobal("pushed")->GetTransform()->GetPosition().x;
    // The limit works out as 0: at speed 4 the pusher must cover at least the distance of a second
    // and a half, so the body ahead may not hold it back.
    EXPECT_GT(pusher, -6.0f + 4.0f * 1.5f) << "the motor moves a body of mass 0";
    EXPECT_GT(pushed, 1.5f) << "and it pushes the dynamic body ahead of it";
    EXPECT_GT(pushed, pusher);
}

TEST_F(PhysicsTest, ScriptsMayRemoveReshapeOrDeactivateBodiesFromTheCallback)
{
    // The bodies stand 1.2 apart with a radius of 0.5, leaving gaps of 0.2 that the motors soon
    // close. The callback cycles through five ways of changing bodies, picked by calls % 5.
    // Contacts already gathered may still name a body that an earlier call retired, so it first
    // looks both up in the table and returns if either is gone.
    ASSERT_EQ(Run(R"(
        bodies = {}
        for i = 1, 12 do
            local e, p = Body((i % 4) * 1.2 - 2, math.floor(i / 4) * 1.2)
            p:SetMotorVel((i % 2 == 0) and 3 or -3, 0, (i % 3) - 1)
            bodies[e:GetGUID()] = {e = e, p = p}
        end
        calls = 0
        onhit = function(g1, g2)
            calls = calls + 1
            local one, two = bodies[g1], bodies[g2]
            if not one or not two then return end
            local k = calls % 5
            if k == 0 then one.e:Retire() bodies[g1] = nil
            elseif k == 1 then two.p:SetActive(false)
            elseif k == 2 then one.p:SetCapsule(0.4, 0.8) one.p:SetMass(0)
            elseif k == 3 then two.p:Teleport(0, 0, 8) two.p:SetCollisionGroup(2)
            else one.p:SetSphere(0.7) two.p:SetCollides(false) two.e:Retire() bodies[g2] = nil end
        end
    )"),
              "");
    Frames(40);
    // Without at least one call the test would pass having tried nothing.
    EXPECT_EQ(Run("assert(calls > 0)"), "");
    // A reset destroys every component while its body is in the world.
    EXPECT_EQ(Run("TheSim:Reset()"), "");
    // The simulation must still be able to step after the reset.
    Frames(2);
}

TEST_F(PhysicsTest, BadNumbersFromScriptsAreRefusedAndNeverReachOtherBodies)
{
    // Two bodies stand apart: bad takes the bad values and ref shows whether the world was harmed.
    // SetCapsule(1, 0) is left out, since a capsule without a straight part is a sphere. 1e30 is
    // finite but still refused as a size, as the radius check proves. At the end scale and motor
    // are valid one by one, but their product, 1e60, is too large for a float.
    ASSERT_EQ(Run(R"(
        ref, pref = Body(0, 0) pref:SetMotorVel(3, 0, 0)
        bad, p, t = Body(10, 10)
        local nan, inf = 0 / 0, 1 / 0
        for _, v in ipairs({nan, inf, -inf, 0, -1, 1e30}) do
            p:SetSphere(v) p:SetCapsule(v, 1) p:SetCylinder(v, 1) p:SetCylinder(1, v)
            if v ~= 0 then p:SetCapsule(1, v) end
            p:SetRectangle(v, 1) p:SetRectangle(1, v) p:SetRectangle(1, 1, v)
        end
        for _, v in ipairs({nan, inf, -inf, -1}) do p:SetMass(v) end
        for _, v in ipairs({nan, inf, -inf}) do
            p:SetMotorVel(v, 0, 0) p:SetMotorVelOverride(0, v, 0) p:SetVel(0, 0, v) p:Teleport(v, 0, 0)
            p:SetFriction(v) p:SetRestitution(v) p:SetDamping(v)
        end
        assert(p:GetRadius() == 0.5 and p:GetMass() == 1)
        local x, y, z = p:GetMotorVel() assert(x == 0 and y == 0 and z == 0)
        -- A huge scale cannot overflow the motor into Bullet either.
        t:SetScale(1e30, 1e30, 1e30) p:SetMotorVel(1e30, 0, 0)
    )"),
              "");
    // The loops make 72 bad calls: 47 shapes, 4 masses and 21 other settings. The limit leaves
    // room below that number.
    EXPECT_GT(LogCount("refused"), 40u);
    Frames(30);
    const Vector3 at = EntityOfGlobal("ref")->GetTransform()->GetPosition();
    // ref runs at speed 3 and must end up about where it would without its neighbour; a NaN that
    // got into Bullet could spread and spoil its position.
    EXPECT_GT(at.x, 1.5f);
    EXPECT_LT(at.x, 3.2f);
    EXPECT_NEAR(at.y, 0.0f, 0.1f);
    const Vector3 bad = EntityOfGlobal("bad")->GetTransform()->GetPosition();
    EXPECT_TRUE(std::isfinite(bad.x) && std::isfinite(bad.y) && std::isfinite(bad.z));
}
} // namespace

namespace
{
// Counts the lines it is asked to draw and ignores text, so a test can tell whether anything was
// drawn.
struct CountingDrawer : PhysicsDebugDrawer
{
    void DrawLine(const Vector3& from, const Vector3& to, const Vector3& colour) override { ++mLines; }
    void DrawText(const Vector3& at, const char* text) override {}
    int mLines = 0;
};

TEST_F(PhysicsTest, TheSimDrawsTheWorldOnlyWhilePhysicsDebugDrawingIsOn)
{
    CountingDrawer drawer;
    mWorld->SetDebugDrawer(&drawer);
    ASSERT_EQ(Run("Body(0, 0)"), "");
    Frames(1);
    // The drawer is set and a body exists, so the switch alone accounts for the count of 0.
    mGame->GetSimulation()->DrawDebug();
    EXPECT_EQ(drawer.mLines, 0);
    ASSERT_EQ(Run("TheSim:SetDebugPhysicsRenderEnabled(true)"), "");
    mGame->GetSimulation()->DrawDebug();
    EXPECT_GT(drawer.mLines, 0);
    // The drawer is a local of this test, so the world must let go of its pointer before the test
    // returns.
    mWorld->SetDebugDrawer(nullptr);
}
} // namespace
