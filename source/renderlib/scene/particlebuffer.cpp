#include "renderlib/scene/particlebuffer.h"

#include "systemlib/profiler.h"

ParticleBuffer::ParticleBuffer(uint32_t capacity, bool withUVOffsets)
    : mCapacity(static_cast<uint16_t>(capacity < kMaxCapacity ? capacity : kMaxCapacity)),
      mPositions(new Vector3[mCapacity]), mVelocities(new Vector3[mCapacity]),
      mUVOffsets(withUVOffsets ? new Vector2[mCapacity] : nullptr), mLifetimes(new float[mCapacity]),
      mAges(new float[mCapacity])
{
}

void ParticleBuffer::EnableRotation()
{
    // Zeroed: particles already live start unturned and still.
    mAngles.reset(new float[mCapacity]());
    mAngularVelocities.reset(new float[mCapacity]());
}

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
    // Local copies: the stores below are floats, and the loops should not
    // reload the count and the array pointers for each particle.
    const uint32_t count = mCount;
    Vector3* const positions = mPositions.get();
    Vector3* const velocities = mVelocities.get();
    float* const ages = mAges.get();
    float* const lifetimes = mLifetimes.get();
    // Each particle moves and ages in one pass over the arrays, so a
    // particle that expires now has still moved. The vectors are worked a
    // component at a time: copies of the whole 12-byte vector went through
    // the stack in the compiled loop.
    bool expired = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3& v = velocities[i];
        Vector3& p = positions[i];
        const float vx = (v.x + dv.x) * k, vy = (v.y + dv.y) * k, vz = (v.z + dv.z) * k;
        v.x = vx;
        v.y = vy;
        v.z = vz;
        p.x += vx;
        p.y += vy;
        p.z += vz;
        ages[i] += dt;
        expired |= ages[i] > lifetimes[i];
    }
    float* const angles = mAngles.get();
    float* const spins = mAngularVelocities.get();
    if (angles)
    {
        const float dw = angularAcceleration * dt;
        const float ka = 1.0f - angularDrag;
        for (uint32_t i = 0; i < count; ++i)
        {
            const float w = (spins[i] + dw) * ka;
            spins[i] = w;
            angles[i] += w;
        }
    }
    // Every particle has aged once; now an expired one takes the last live
    // one, which is tested in its place next. That is the same as ageing each
    // one as the removal reaches it, without a branch per age.
    Vector2* const uvs = mUVOffsets.get();
    uint16_t live = mCount;
    uint16_t i = expired ? 0 : live;
    while (i < live)
    {
        if (!(ages[i] > lifetimes[i]))
        {
            ++i;
            continue;
        }
        const uint16_t last = --live;
        ages[i] = ages[last];
        lifetimes[i] = lifetimes[last];
        positions[i] = positions[last];
        velocities[i] = velocities[last];
        if (uvs)
            uvs[i] = uvs[last];
        if (angles)
        {
            angles[i] = angles[last];
            spins[i] = spins[last];
        }
    }
    mCount = live;
}
