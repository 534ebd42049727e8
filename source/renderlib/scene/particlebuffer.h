#pragma once

// The live particles of one particle emitter: a structure of arrays with room
// for a fixed number of particles, and the operations that add one, drop all
// and advance every particle by one simulation step. The emitter decides
// when and where particles are born; its renderer reads the arrays directly
// (entries 0 to GetCount() - 1, without gaps). Storage is allocated only by
// the constructor and EnableRotation, never by add, update or clear.

#include "mathlib/vector.h"

#include <cstdint>
#include <memory>

class ParticleBuffer
{
public:
    // The largest capacity a 16-bit live count can hold.
    static constexpr uint32_t kMaxCapacity = 0xFFFF;

    // Room for capacity particles (a larger maximum is clamped to
    // kMaxCapacity, never wrapped), with UV offsets when asked; no rotation.
    ParticleBuffer(uint32_t capacity, bool withUVOffsets);
    ParticleBuffer(const ParticleBuffer&) = delete;
    ParticleBuffer& operator=(const ParticleBuffer&) = delete;

    // Drops every particle; the storage stays and the next add takes index 0.
    void Clear() { mCount = 0; }
    // Gives the buffer angle and angular-velocity arrays of its capacity, from
    // then on turned by each update. A second call starts fresh arrays: the
    // angles of live particles are not carried over.
    void EnableRotation();

    // Each add writes the new particle at index GetCount() with age 0 and
    // counts it. An add is refused (false, nothing written) when the buffer
    // is full or lacks an array the add fills.
    bool AddParticle(float lifetime, const Vector3& position, const Vector3& velocity);
    bool AddParticleUV(float lifetime, const Vector3& position, const Vector3& velocity, const Vector2& uvOffset);
    bool AddRotatingParticle(float lifetime, const Vector3& position, const Vector3& velocity, float angle,
                             float angularVelocity);
    bool AddRotatingParticleUV(float lifetime, const Vector3& position, const Vector3& velocity, float angle,
                               float angularVelocity, const Vector2& uvOffset);

    // One step: velocities gain acceleration·dt and are damped by (1 - drag),
    // positions move by the whole new velocity (a velocity is a distance per
    // update; dt scales only the accelerations and the ageing), rotation
    // likewise; then every particle ages by dt and one whose age exceeds its
    // lifetime is replaced by the last live one (order is not kept). A dt of
    // exactly 0 changes nothing.
    void Update(float dt, const Vector3& acceleration, float drag, float angularAcceleration, float angularDrag);

    uint16_t GetCount() const { return mCount; }
    uint16_t GetCapacity() const { return mCapacity; }
    bool HasUVOffsets() const { return mUVOffsets != nullptr; }
    bool HasRotation() const { return mAngles != nullptr; }
    const Vector3* GetPositions() const { return mPositions.get(); }
    const Vector3* GetVelocities() const { return mVelocities.get(); }
    const Vector2* GetUVOffsets() const { return mUVOffsets.get(); }
    const float* GetAngles() const { return mAngles.get(); }
    const float* GetAngularVelocities() const { return mAngularVelocities.get(); }
    const float* GetLifetimes() const { return mLifetimes.get(); }
    const float* GetAges() const { return mAges.get(); }

private:
    // Writes the fields every add fills; the index of the new particle.
    uint16_t Place(float lifetime, const Vector3& position, const Vector3& velocity);

    uint16_t mCount = 0;
    // Kept so that no add can pass the arrays, whatever the owner believes.
    uint16_t mCapacity;
    std::unique_ptr<Vector3[]> mPositions;
    std::unique_ptr<Vector3[]> mVelocities;
    std::unique_ptr<Vector2[]> mUVOffsets;
    std::unique_ptr<float[]> mAngles;
    std::unique_ptr<float[]> mAngularVelocities;
    std::unique_ptr<float[]> mLifetimes;
    std::unique_ptr<float[]> mAges;
};
