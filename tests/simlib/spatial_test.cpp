/*
 * Exercises the spatial grid through the entity manager: which cell a coordinate falls in, when
 * entities sleep or wake around the active centre, and what radius and screen-point queries
 * return. The fixture registers the fake component types before each test, and tests place
 * entities, run a step and then look at the result. Radius queries are also compared with a plain
 * scan over thousands of random entities.
 */
#include "fakes.h"
#include "systemlib/random.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
struct SpatialTest : ::testing::Test
{
    void SetUp() override { RegisterFakeTypes(sim.mManager); }
    FakeSim sim;
    // Refers to the manager inside sim, so sim has to be declared first.
    EntityManager& em = sim.mManager;
};

float Rand(float lo, float hi)
{
    // A draw of 0 gives lo and 32767 gives hi.
    return lo + (hi - lo) * static_cast<float>(VornRand()) / 32767.0f;
}
} // namespace

TEST(SpatialPartitionTest, CellsTruncateTowardZero)
{
    SpatialPartition grid;
    // Cells are 16 units wide and the quotient is cut toward zero: -15 / 16 is -0.94, which
    // becomes 0. Cell 0 therefore covers both sides of the origin, and a huge value is held at
    // INT32_MAX.
    const struct
    {
        float v;
        int32_t cell;
    } cases[] = {{-15.0f, 0}, {15.0f, 0}, {16.0f, 1}, {-16.0f, -1}, {31.9f, 1}, {-32.0f, -2}, {1e30f, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(grid.CellIndex(c.v), c.cell) << c.v;
}

TEST_F(SpatialTest, SleepHasHysteresis)
{
    // Intake uses 64 without the factor.
    Entity* e = MakeWorldEntity(em, Vector3(70, 0, 0));
    sim.Step();
    EXPECT_TRUE(e->IsSleeping());
    auto* t = e->GetComponent<FakeTransform>();
    // Waking needs a distance under 64, while falling asleep needs one past a limit between 76.7
    // and 77. At 70 the entity keeps the state it had, so the path crosses 70 from both sides.
    const struct
    {
        float x;
        bool asleep;
    } path[] = {{70, true}, {63, false}, {70, false}, {76.7f, false}, {77, true}, {70, true}, {63.9f, false}};
    for (const auto& step : path)
    {
        t->SetPosition(Vector3(step.x, 0, 0));
        sim.Step();
        EXPECT_EQ(e->IsSleeping(), step.asleep) << step.x;
    }
}

TEST_F(SpatialTest, MovingTheCentreAlsoVisitsTheOldSquare)
{
    // Within the old square only; far outside the new one.
    Entity* e = MakeWorldEntity(em, Vector3(0, 0, 0));
    sim.Step();
    ASSERT_FALSE(e->IsSleeping());
    sim.mCentre = Vector3(1.5f, 0, 0); // under 2 units: only the new square, which still holds e
    sim.Step();
    // This jump is over 2 units, so the square around the old centre is visited as well. That
    // visit finds e, now 300 units away, and puts it to sleep.
    sim.mCentre = Vector3(300, 0, 0);
    sim.Step();
    EXPECT_TRUE(e->IsSleeping());
    // An entity outside both squares keeps its state until it moves.
    Entity* distant = MakeWorldEntity(em, Vector3(-1000, 0, 0));
    sim.Step();
    EXPECT_TRUE(distant->IsSleeping());
    sim.mCentre = Vector3(-1000, 0, 0);
    sim.Step();
    EXPECT_FALSE(distant->IsSleeping());
}

TEST_F(SpatialTest, AnEntityThatCannotSleepIsWokenWhenVisited)
{
    Entity* e = MakeWorldEntity(em, Vector3(90, 0, 0));
    sim.Step();
    ASSERT_TRUE(e->IsSleeping());
    // The entity stays at 90, past the sleep limit, so only this flag can be what wakes it.
    e->SetCanSleep(false);
    sim.Step();
    EXPECT_FALSE(e->IsSleeping());
    EXPECT_EQ(em.GetAwakeEntities().size(), 1u);
}

TEST_F(SpatialTest, FindEntitiesMeasuresIn3D)
{
    // Directly above the query point: its flat distance is 0, but its height of 10.5 is outside
    // the radius of 10. The other entity is at distance 5.
    MakeWorldEntity(em, Vector3(0, 10.5f, 0));
    Entity* near = MakeWorldEntity(em, Vector3(3, 0, 4));
    sim.Step();
    std::vector<Entity*> out;
    em.FindEntities(0, 0, 0, nullptr, nullptr, nullptr, 10.0f, out);
    EXPECT_EQ(out, std::vector<Entity*>{near});
}

TEST_F(SpatialTest, HugeAndBrokenRadiiEndQuickly)
{
    MakeWorldEntity(em, Vector3(5, 0, 5));
    MakeWorldEntity(em, Vector3(-5000, 0, 9000));
    sim.Step();
    std::vector<Entity*> out;
    // This radius spans far more cells than could be walked one by one, yet both entities must be
    // found.
    em.FindEntities(0, 0, 0, nullptr, nullptr, nullptr, 1e30f, out);
    EXPECT_EQ(out.size(), 2u);
    out.clear();
    // Comparisons with NaN are false, so a NaN radius has to match nothing.
    em.FindEntities(0, 0, 0, nullptr, nullptr, nullptr, std::nanf(""), out);
    EXPECT_TRUE(out.empty());
}

TEST_F(SpatialTest, RadiusQueriesMatchBruteForceNearestFirst)
{
    // A fixed seed makes the positions, tags and queries repeat, so a failing query number can be
    // run again.
    VornSrand(7);
    const HashedString tags[] = {HashedString("red"), HashedString("green"), HashedString("blue"),
                                 HashedString("INLIMBO")};
    std::vector<Entity*> all;
    for (int i = 0; i < 10000; ++i)
    {
        Entity* e = MakeWorldEntity(em, Vector3(Rand(-600, 600), Rand(-20, 20), Rand(-600, 600)));
        for (const HashedString& tag : tags)
            if (VornRand() % 3 == 0)
                e->GetTags().AddTag(tag);
        all.push_back(e);
    }
    sim.Step();
    TagSet red, notLimbo, greenOrBlue;
    red.AddTag(tags[0]);
    notLimbo.AddTag(tags[3]);
    greenOrBlue.AddTag(tags[1]);
    greenOrBlue.AddTag(tags[2]);
    for (int q = 0; q < 1000; ++q)
    {
        // Query points reach 50 units beyond the entities, so some circles hang over the edge of
        // the populated area.
        const Vector3 p(Rand(-650, 650), Rand(-20, 20), Rand(-650, 650));
        const float radius = Rand(0, 120);
        // The remainder of q / 4 picks the filter: 0 none, 1 required tag, 2 forbidden tag, 3
        // either of two tags. Each kind gets 250 queries.
        const TagSet* mustAll = (q % 4 == 1) ? &red : nullptr;
        const TagSet* cannot = (q % 4 == 2) ? &notLimbo : nullptr;
        const TagSet* oneOf = (q % 4 == 3) ? &greenOrBlue : nullptr;
        std::vector<Entity*> got;
        em.FindEntities(p.x, p.y, p.z, mustAll, cannot, oneOf, radius, got);

        std::vector<Entity*> want;
        for (Entity* e : all)
        {
            const Vector3 d = e->GetPosition() - p;
            // An entity exactly on the radius counts as inside.
            if (Vector3::Dot(d, d) > radius * radius)
                continue;
            if (mustAll && !e->GetTags().HasTag(tags[0]))
                continue;
            if (cannot && e->GetTags().HasTag(tags[3]))
                continue;
            if (oneOf && !e->GetTags().HasTag(tags[1]) && !e->GetTags().HasTag(tags[2]))
                continue;
            want.push_back(e);
        }
        // Sorting copies by address compares the two results as sets. The order of got is checked
        // separately below.
        std::vector<Entity*> gotSorted = got, wantSorted = want;
        std::sort(gotSorted.begin(), gotSorted.end());
        std::sort(wantSorted.begin(), wantSorted.end());
        ASSERT_EQ(gotSorted, wantSorted) << "query " << q;
        // No entity may be strictly nearer than the one before it; equal distances pass in either
        // order.
        for (size_t i = 1; i < got.size(); ++i)
            ASSERT_FALSE(CompareDistanceToPoint(p, got[i], got[i - 1])) << "query " << q;
    }
}

TEST_F(SpatialTest, PickingRedirectsEffectsToTheirParentAndSkipsLimbo)
{
    struct Hit : IPickable
    {
        bool HitTest(uint8_t, float, float, Vector3& p) override
        {
            p = Vector3(0, 0, 0);
            return true;
        }
        void GetBounds(AABB& out) const override { out = AABB::Empty(); }
        float GetPickDepth() const override { return 1.0f; }
    } hit;
    sim.mHasCamera = true;
    // The ray starts 10 units above the origin and points straight down, through the spot where
    // the effect stands.
    sim.mPickView.mEye = Vector3(0, 10, 10);
    sim.mPickView.mRayOrigin = Vector3(0, 10, 0);
    sim.mPickView.mRayDirection = Vector3(0, -1, 0);
    // Zero planes: every sphere counts as inside.
    sim.mPickView.mFrustum = Frustum();

    Entity* parent = MakeWorldEntity(em, Vector3(1, 0, 0));
    Entity* fx = MakeWorldEntity(em, Vector3(0, 0, 0));
    // The parent has no pickable of its own, so it can be returned only by way of its child.
    fx->SetParent(parent);
    fx->SetPickable(&hit);
    fx->GetTags().AddTag(HashedString("FX"));
    sim.Step();
    std::vector<Entity*> out;
    EXPECT_EQ(em.GetEntityAtScreenPoint(1, 0, 0, &out), parent);
    EXPECT_EQ(out, std::vector<Entity*>{parent});
    // Only the parent is in limbo, yet the hit on the effect must vanish too. The list still holds
    // the parent from the first call, so the check also shows that it is emptied.
    parent->GetTags().AddTag(HashedString("INLIMBO"));
    EXPECT_EQ(em.GetEntityAtScreenPoint(1, 0, 0, &out), nullptr);
    EXPECT_TRUE(out.empty());
}
