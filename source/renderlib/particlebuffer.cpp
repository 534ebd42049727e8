/*
 * Keeps particles as parallel arrays, one per property, where slot i of each array belongs to the
 * same particle and the live ones fill slots 0 to mCount - 1. The add methods check for room and
 * for the optional arrays, then let Place claim the next slot. Update moves, turns, ages and
 * removes particles; removal fills the gap from the end, so slot numbers and order do not last
 * across an update.
 */
#include "renderlib/particlebuffer.h"

#include "systemlib/profiler.h"

// The clamp comes before the cast: 70000 cast directly to 16 bits would wrap to 4464. The arrays
// are sized from mCapacity, so it must be declared ahead of them.
ParticleBuffer::ParticleBuffer(uint32_t capacity, bool withUVOffsets)
    : mCapacity(static_cast<uint16_t>(capacity < kMaxCapacity ? capacity : kMaxCapacity)),
      mPositions(new Vector3[mCapacity]), mVelocities(new Vector3[mCapacity]),
      mUVOffsets(withUVOffsets ? new Vector2[mCapacity] : nullptr), mLifetimes(new float[mCapacity]),
      mAges(new float[mCapacity])
{
}

// The new arrays start with unset values and replace earlier ones, so call this before adding
// particles.
void ParticleBuffer::EnableRotation()
{
    mAngles.reset(new float[mCapacity]);
    mAngularVelocities.reset(new float[mCapacity]);
}

// Does not check for room; the caller must have done so. UV offset and rotation are left to the
// caller, which uses the returned slot.
uint16_t ParticleBuffer::Place(float lifetime, const Vector3& position, const Vector3& velocity)
{
    const uint16_t i = mCount++;
    mLifetimes[i] = lifetime;
    mAges[i] = 0.0f;
    mPositions[i] = position;
    mVelocities[i] = velocity;
    return i;
}

bool ParticleBuffer::AddParticle(float lifetime, const Vector3& position, const Vector3& velocity)
{
    if (mCount >= mCapacity)
        return false;
    Place(lifetime, position, velocity);
    return true;
}

bool ParticleBuffer::AddParticleUV(float lifetime, const Vector3& position, const Vector3& velocity,
                                   const Vector2& uvOffset)
{
    if (mCount >= mCapacity || !mUVOffsets)
        return false;
    mUVOffsets[Place(lifetime, position, velocity)] = uvOffset;
    return true;
}

bool ParticleBuffer::AddRotatingParticle(float lifetime, const Vector3& position, const Vector3& velocity, float angle,
                                         float angularVelocity)
{
    if (mCount >= mCapacity || !mAngles)
        return false;
    const uint16_t i = Place(lifetime, position, velocity);
    mAngles[i] = angle;
    mAngularVelocities[i] = angularVelocity;
    return true;
}

bool ParticleBuffer::AddRotatingParticleUV(float lifetime, const Vector3& position, const Vector3& velocity,
                                           float angle, float angularVelocity, const Vector2& uvOffset)
{
    // Everything is tested before Place raises the count, so a refusal leaves the buffer
    // unchanged.
    if (mCount >= mCapacity || !mAngles || !mUVOffsets)
        return false;
    const uint16_t i = Place(lifetime, position, velocity);
    mAngles[i] = angle;
    mAngularVelocities[i] = angularVelocity;
    mUVOffsets[i] = uvOffset;
    return true;
}

void ParticleBuffer::Update(float dt, const Vector3& acceleration, float drag, float angularAcceleration,
                            float angularDrag)
{
    PROFILE_SCOPE("ParticleBuffer::Update");
    // A NaN step is not 0 and goes on.
    if (dt == 0.0f)
        return;
    const Vector3 dv = acceleration * dt;
    const float k = 1.0f - drag;
    Vector3* const positions = mPositions.get();
    Vector3* const velocities = mVelocities.get();
    for (uint32_t i = 0; i < mCount; ++i)
    {
        // Velocity is distance per update: only the acceleration is scaled by dt. With velocity 2,
        // acceleration 10, dt 0.1 and drag 0.5, the new velocity is (2 + 1) * 0.5 = 1.5 and the
        // position moves by 1.5.
        const Vector3 v = (velocities[i] + dv) * k;
        velocities[i] = v;
        positions[i] += v;
    }
    if (mAngles)
    {
        const float dw = angularAcceleration * dt;
        const float ka = 1.0f - angularDrag;
        for (uint32_t i = 0; i < mCount; ++i)
        {
            const float w = (mAngularVelocities[i] + dw) * ka;
            mAngularVelocities[i] = w;
            mAngles[i] += w;
        }
    }
    // Movement came first, so a particle that expires now has still moved.
    // The last live particle takes an expired one's place and is aged and
    // tested there next, so every particle ages exactly once.
    uint16_t i = 0;
    while (i < mCount)
    {
        mAges[i] += dt;
        // A particle whose age equals its lifetime lives on. The negated test also keeps one whose
        // age or lifetime is NaN.
        if (!(mAges[i] > mLifetimes[i]))
        {
            ++i;
            continue;
        }
        // If i is itself the last slot, the copies below go onto themselves and the lowered count
        // ends the loop.
        const uint16_t last = --mCount;
        mAges[i] = mAges[last];
        mLifetimes[i] = mLifetimes[last];
        positions[i] = positions[last];
        velocities[i] = velocities[last];
        if (mUVOffsets)
            mUVOffsets[i] = mUVOffsets[last];
        if (mAngles)
        {
            mAngles[i] = mAngles[last];
            mAngularVelocities[i] = mAngularVelocities[last];
        }
    }
}
