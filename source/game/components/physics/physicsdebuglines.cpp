/*
 * Passes each physics debug line to the simulation, its float colour clamped to 0-255 per channel
 * and packed under an opaque top byte: 0.5 becomes 127.
 */
#include "game/components/physics/physicsdebuglines.h"

#include "simlib/simhost.h"

#include <algorithm>

namespace
{
uint32_t Channel(float value)
{
    // NaN reads as 0.
    const float scaled = value * 255.0f;
    return scaled > 0.0f ? static_cast<uint32_t>(std::min(scaled, 255.0f)) : 0u;
}
} // namespace

void PhysicsDebugLines::DrawLine(const Vector3& from, const Vector3& to, const Vector3& colour)
{
    mSim->AddWorldDebugLine(from, to,
                            0xFF000000u | Channel(colour.x) << 16 | Channel(colour.y) << 8 | Channel(colour.z));
}
