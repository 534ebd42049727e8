// The particle buffer: ageing and expiry order, movement with drag and its
// independence from the time step, rotation, the kept capacity, and no heap
// allocation once the buffer is built.
#include "renderlib/scene/particlebuffer.h"

#include "systemlib/memorymanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Checks ParticleBuffer through its parallel arrays, where index i in the position, age, lifetime,
// UV and angle arrays belongs to one particle. Adding fills the slot at the current count, Update
// ages and moves the particles and closes gaps from the end, and Clear starts again at slot 0. An
// index is therefore good only until the next Update or Clear. Rotating adds need EnableRotation
// first, and UV adds need a buffer constructed with true. The movement values are exact binary
// fractions, so floats can be compared for equality.
const Vector3 kNoAcceleration(0, 0, 0);

// Particles tagged by their x position, 1 to 3 for A to C.
void AddTagged(ParticleBuffer& buffer, float tag, float lifetime, bool rotating)
{
    // The tag is repeated in the angle (tag * 10) and UV offset (tag, -tag), so a field left
    // behind when a particle changes slot shows up as a mismatch. A failed ASSERT returns from
    // this helper only, not from the calling test.
    const Vector3 position(tag, 0, 0), velocity(0, 0, 0);
    if (rotating)
        ASSERT_TRUE(buffer.AddRotatingParticleUV(lifetime, position, velocity, tag * 10, 0, Vector2(tag, -tag)));
    else
        ASSERT_TRUE(buffer.AddParticleUV(lifetime, position, velocity, Vector2(tag, -tag)));
}

TEST(ParticleBufferTest, AnExpiredParticleTakesTheLastOnesPlaceAndEverySurvivorAgesOnce)
{
    ParticleBuffer buffer(8, true);
    buffer.EnableRotation();
    AddTagged(buffer, 1, 0.5f, true); // A expires
    AddTagged(buffer, 2, 5.0f, true); // B
    AddTagged(buffer, 3, 5.0f, true); // C
    // A reaches age 1, past its 0.5, and C is copied from slot 2 to slot 0. C must still be aged
    // in its new slot, and not a second time, which the ages below check.
    buffer.Update(1.0f, kNoAcceleration, 0, 0, 0);
    ASSERT_EQ(buffer.GetCount(), 2);
    EXPECT_EQ(buffer.GetPositions()[0].x, 3.0f) << "C moved into A's place";
    EXPECT_EQ(buffer.GetPositions()[1].x, 2.0f);
    EXPECT_EQ(buffer.GetUVOffsets()[0].x, 3.0f);
    EXPECT_EQ(buffer.GetAngles()[0], 30.0f);
    EXPECT_EQ(buffer.GetAges()[0], 1.0f);
    EXPECT_EQ(buffer.GetAges()[1], 1.0f);

    // Several at once, the last ones among them: lifetimes by tag.
    const struct
    {
        // The index into this array is also the particle's x position, so a survivor can be
        // matched to its original lifetime wherever it ends up.
        float lifetimes[6];
        int survivors;
    } table[] = {
        {{0, 9, 0, 9, 0, 0}, 2}, {{0, 0, 0, 0, 0, 0}, 0}, {{9, 9, 9, 9, 9, 0}, 5},
        {{0, 9, 9, 9, 9, 9}, 5}, {{1, 1, 1, 1, 1, 1}, 6}, // an age equal to the lifetime survives
    };
    for (const auto& row : table)
    {
        ParticleBuffer b(6, false);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(b.AddParticle(row.lifetimes[i], Vector3(float(i), 0, 0), Vector3(0, 0, 0)));
        b.Update(1.0f, kNoAcceleration, 0, 0, 0);
        ASSERT_EQ(b.GetCount(), row.survivors);
        for (int i = 0; i < b.GetCount(); ++i)
        {
            EXPECT_EQ(b.GetAges()[i], 1.0f) << "aged exactly once";
            EXPECT_GE(b.GetLifetimes()[i], 1.0f);
            EXPECT_EQ(b.GetLifetimes()[i], row.lifetimes[int(b.GetPositions()[i].x)]) << "fields moved together";
        }
        b.Update(1.0f, kNoAcceleration, 0, 0, 0);
        // At age 2 only the row of ones has passed its lifetime; the nines stay.
        EXPECT_EQ(b.GetCount(), row.survivors == 6 ? 0 : row.survivors) << "gone once the age exceeds the lifetime";
    }
}

TEST(ParticleBufferTest, MovementDragAndTheTimeStep)
{
    const struct
    {
        // The new velocity is (velocity + acceleration * dt) * (1 - drag), with drag not scaled by
        // dt. The last row gives x = (1 + 4 * 0.25) * 0.5 = 1 and y = 2 * 0.5 = 1; applying drag
        // first would give x = 1.5.
        float dt, drag;
        Vector3 acceleration;
        Vector3 velocity; // after one update from (1, 2, 0)
    } table[] = {
        {0.5f, 0.0f, {0, 0, 0}, {1, 2, 0}},    {2.0f, 0.0f, {0, 0, 0}, {1, 2, 0}},  {0.5f, 1.0f, {4, 4, 4}, {0, 0, 0}},
        {0.5f, 0.5f, {0, 0, 0}, {0.5f, 1, 0}}, {0.5f, 0.0f, {0, -2, 4}, {1, 1, 2}}, {0.25f, 0.5f, {4, 0, 0}, {1, 1, 0}},
    };
    for (const auto& row : table)
    {
        ParticleBuffer b(1, false);
        ASSERT_TRUE(b.AddParticle(100, Vector3(10, 10, 10), Vector3(1, 2, 0)));
        b.Update(row.dt, row.acceleration, row.drag, 0, 0);
        EXPECT_EQ(b.GetVelocities()[0], row.velocity) << row.dt << " " << row.drag;
        // The position moves by the whole new velocity, not by velocity × dt.
        EXPECT_EQ(b.GetPositions()[0], Vector3(10, 10, 10) + row.velocity);
        EXPECT_EQ(b.GetAges()[0], row.dt);
    }
    // A zero step changes nothing, even with an acceleration; a NaN step goes on.
    ParticleBuffer b(2, false);
    b.EnableRotation();
    ASSERT_TRUE(b.AddRotatingParticle(0, Vector3(1, 1, 1), Vector3(1, 0, 0), 5, 1));
    b.Update(0.0f, Vector3(9, 9, 9), 0.5f, 9, 0.5f);
    EXPECT_EQ(b.GetCount(), 1);
    EXPECT_EQ(b.GetPositions()[0], Vector3(1, 1, 1));
    EXPECT_EQ(b.GetAngles()[0], 5.0f);
    EXPECT_EQ(b.GetAges()[0], 0.0f);
    // Rotation gains and loses like the velocity, without dt on the angle.
    b.Update(0.5f, kNoAcceleration, 0, 2, 0.5f);
    // (1 + 2 * 0.5) * (1 - 0.5) = 1, and the angle goes from 5 to 6. The particle has already
    // expired, so these reads rely on slot 0 keeping its last values.
    EXPECT_EQ(b.GetAngularVelocities()[0], 1.0f);
    EXPECT_EQ(b.GetAngles()[0], 6.0f);
    EXPECT_EQ(b.GetCount(), 0) << "a lifetime of 0 ends at the first positive step, after it moved";
    ASSERT_TRUE(b.AddParticle(1, Vector3(0, 0, 0), Vector3(0, 0, 0)));
    b.Update(std::numeric_limits<float>::quiet_NaN(), kNoAcceleration, 0, 0, 0);
    EXPECT_TRUE(std::isnan(b.GetAges()[0]));
}

TEST(ParticleBufferTest, TheCapacityIsKeptClampedAndAddsPastItOrWithoutTheirArraysAreRefused)
{
    const struct
    {
        // Cutting to 16 bits instead of clamping would turn 65536 into 0 and 70000 into 4464.
        uint32_t asked;
        uint16_t kept;
    } table[] = {{0, 0}, {5, 5}, {65535, 65535}, {65536, 65535}, {70000, 65535}, {0xFFFFFFFFu, 65535}};
    for (const auto& row : table)
        EXPECT_EQ(ParticleBuffer(row.asked, false).GetCapacity(), row.kept) << row.asked;

    ParticleBuffer full(70000, false);
    const Vector3 zero(0, 0, 0);
    uint32_t added = 0;
    // The bound of 70000 ends the loop even if no add is ever refused.
    while (added < 70000 && full.AddParticle(10, zero, zero))
        ++added;
    EXPECT_EQ(added, 65535u) << "the 16-bit count never wraps and no add passes the arrays";
    EXPECT_EQ(full.GetCount(), 65535);

    ParticleBuffer plain(4, false);
    EXPECT_FALSE(plain.AddParticleUV(1, zero, zero, Vector2(0, 0)));
    EXPECT_FALSE(plain.AddRotatingParticle(1, zero, zero, 0, 0));
    EXPECT_FALSE(plain.AddRotatingParticleUV(1, zero, zero, 0, 0, Vector2(0, 0)));
    EXPECT_EQ(plain.GetCount(), 0);
    plain.EnableRotation();
    EXPECT_TRUE(plain.AddRotatingParticle(1, zero, zero, 0, 0));
    plain.Clear();
    EXPECT_EQ(plain.GetCount(), 0);
    ASSERT_TRUE(plain.AddParticle(1, Vector3(7, 0, 0), zero));
    EXPECT_EQ(plain.GetCount(), 1);
    EXPECT_EQ(plain.GetPositions()[0].x, 7.0f) << "after a clear the next add takes index 0";
}

std::atomic<uint64_t> sAllocations{0};
void* CountingAllocator(size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}

TEST(ParticleBufferTest, AddUpdateAndClearNeverAllocate)
{
    ParticleBuffer buffer(512, true);
    buffer.EnableRotation();
    // Counting starts after construction and EnableRotation, whose allocations are allowed.
    sAllocations = 0;
    MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
    uint32_t refused = 0;
    for (int step = 0; step < 5000; ++step)
    {
        // Lifetimes per step are 0, 1, 2, 3, 4, 0, 1, 2, which sum to 13 seconds. At 30 steps a
        // second about 400 particles are alive at once, below the 512 slots, so a refused add
        // means expired slots were not reused.
        for (int i = 0; i < 8; ++i)
            refused += !buffer.AddRotatingParticleUV(float(i % 5), Vector3(float(i), 0, 0), Vector3(0, 1, 0), 0, 0.1f,
                                                     Vector2(0, 0));
        buffer.Update(1.0f / 30, Vector3(0, -9.8f, 0), 0.01f, 0.5f, 0.1f);
        if (step % 1000 == 999)
            buffer.Clear();
    }
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    EXPECT_EQ(sAllocations.load(), 0u);
    EXPECT_EQ(refused, 0u);
}
} // namespace
