/*
 * Keeps a map of swaying quads, keyed by their snapped ground position, and turns each into a
 * world matrix. Given a tile lookup, Update first fills empty grid points that stand on a chosen
 * type, then drops far quads and advances the rest. A quad's timers run from 1 down to 0, and
 * QuadMatrix blends between its from and to values by them. Advance starts each swing at the old
 * target, which keeps the motion continuous.
 */
#include "renderlib/terrain/canopylayout.h"

#include "systemlib/logger.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// trunc of a script's float, held inside 32 bits (and 0 for not a number),
// so a huge maximum never meets an undefined conversion.
float TruncFloat(float v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? 0.0f : v;
    return std::trunc(v);
}
} // namespace

void CanopyLayout::SetTileTypes(uint32_t count, const uint8_t* types)
{
    const uint32_t kept = std::min(count, kMaxTileTypes);
    if (count > kMaxTileTypes)
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "Error: Max %d canopy tile types supported, passed in %d, ignoring the last %d", int(kMaxTileTypes),
                   int(count), int(count - kMaxTileTypes));
    for (uint32_t i = 0; i < kept; ++i)
        mTileTypes[i] = types[i];
    mTileTypeCount = kept;
}

void CanopyLayout::SetTileGridRadius(int32_t radius)
{
    mGridRadius = std::clamp(radius, 0, kMaxGridRadius);
}

bool CanopyLayout::SetTileDistance(float spacing)
{
    if (!std::isfinite(spacing) || !(spacing > 0.0f))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Canopy: refused tile distance %g (it must be a number above 0)",
                   double(spacing));
        return false;
    }
    mSpacing = spacing;
    return true;
}

float CanopyLayout::Snap(float p, float spacing)
{
    // fmod keeps the sign of p, so a negative remainder is lifted by one spacing and the result
    // still snaps downward: p = -3 with spacing 7 gives -3, then 4, and -3 - 4 = -7.
    float r = std::fmod(p, spacing);
    if (r < 0.0f)
        r += spacing;
    // fmod of a tiny negative number can round up to the spacing itself.
    if (r >= spacing)
        r = 0.0f;
    return p - r;
}

int32_t CanopyLayout::KeyOf(float snapped)
{
    if (std::isnan(snapped))
        return 0;
    // 2147483520 is the largest float below 2^31, so whatever passes this test and the next one
    // fits the cast.
    if (snapped >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (snapped <= -2147483520.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(snapped);
}

float CanopyLayout::RandomFraction()
{
    return float(VornRand() % 32767) / 32767.0f;
}

bool CanopyLayout::IsCanopyType(uint8_t type) const
{
    return std::find(mTileTypes, mTileTypes + mTileTypeCount, type) != mTileTypes + mTileTypeCount;
}

void CanopyLayout::Advance(CanopyQuad& quad, float dt) const
{
    const float maxRotation = TruncFloat(mMaxRotation);
    const float maxTranslation = TruncFloat(mMaxTranslation);
    quad.rotationTimer -= dt * mRotationSpeed;
    if (quad.rotationTimer < 0.0f)
    {
        quad.rotationTimer = 1.0f;
        const float from = quad.angleFrom, to = quad.angleTo;
        quad.angleFrom = to;
        const float r = RandomFraction();
        // A rising swing is followed by a falling one and the reverse: after 10 to 25, r = 0.5 and
        // a maximum of 20 give 25 to 15.
        quad.angleTo = to > from ? to - r * maxRotation : to + r * maxRotation;
    }
    quad.driftTimer -= dt * mTranslationSpeed;
    if (quad.driftTimer < 0.0f)
    {
        quad.driftTimer = 1.0f;
        for (auto [from, to] :
             {std::pair{&quad.driftXFrom, &quad.driftXTo}, std::pair{&quad.driftZFrom, &quad.driftZTo}})
        {
            const float oldFrom = *from, oldTo = *to;
            *from = oldTo;
            // Unlike the angle, the drift target is measured from the grid point and not from the
            // last target, so the drift cannot wander off: after 0 to 0.6, a draw of 0.3 aims at
            // -0.3.
            const float next = RandomFraction() * maxTranslation;
            *to = oldTo > oldFrom ? -next : next;
        }
    }
}

void CanopyLayout::Update(float dt, const Vector3& centre, const TileTypeAt* typeAt)
{
    if (typeAt && mTileTypeCount > 0)
    {
        const float s = mSpacing;
        const float maxRotation = TruncFloat(mMaxRotation);
        const float maxTranslation = TruncFloat(mMaxTranslation);
        for (int32_t gy = -mGridRadius; gy <= mGridRadius; ++gy)
            for (int32_t gx = -mGridRadius; gx <= mGridRadius; ++gx)
            {
                // Points snap to a grid fixed in the world, so a moving centre meets the same keys
                // and standing quads are not placed twice: centre 10 and spacing 7 give 0, 7 and
                // 14 for gx -1, 0 and 1.
                const float x = Snap(centre.x + float(gx) * s, s);
                const float z = Snap(centre.z + float(gy) * s, s);
                const Key key{KeyOf(x), KeyOf(z)};
                if (!IsCanopyType((*typeAt)(Vector3(x, 0.0f, z))) || mQuads.count(key))
                    continue;
                CanopyQuad quad;
                quad.x = x;
                quad.z = z;
                quad.angleFrom = RandomFraction() * 360.0f;
                quad.angleTo = quad.angleFrom + maxRotation * RandomFraction();
                quad.rotationTimer = 1.0f;
                quad.driftTimer = RandomFraction();
                quad.driftXTo = RandomFraction() * maxTranslation;
                quad.driftZTo = RandomFraction() * maxTranslation;
                mQuads.emplace(key, quad);
            }
    }
    const float cull2 = mCullDistance * mCullDistance;
    for (auto it = mQuads.begin(); it != mQuads.end();)
    {
        CanopyQuad& quad = it->second;
        const float dx = centre.x - quad.x, dz = centre.z - quad.z;
        // The centre's height counts too, with quads taken at y = 0. New quads meet this test in
        // the same call, so one placed beyond the cull distance is gone before Update returns.
        if (dx * dx + centre.y * centre.y + dz * dz > cull2)
        {
            it = mQuads.erase(it);
            continue;
        }
        Advance(quad, dt);
        ++it;
    }
}

void CanopyLayout::QuadMatrix(const CanopyQuad& quad, float scale, float out[16])
{
    constexpr float kPi = 3.14159265358979f;
    // The cosine maps timer 1 to 0, 0.5 to 0.5 and 0 to 1, so a swing leaves the from value and
    // reaches the to value at rest.
    const float t1 = (std::cos(quad.rotationTimer * kPi) + 1.0f) * 0.5f;
    const float angle = quad.angleFrom + (quad.angleTo - quad.angleFrom) * t1;
    const float t2 = (std::cos(quad.driftTimer * kPi) + 1.0f) * 0.5f;
    const float dx = quad.driftXFrom + (quad.driftXTo - quad.driftXFrom) * t2;
    const float dz = quad.driftZFrom + (quad.driftZTo - quad.driftZFrom) * t2;
    const float a = angle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // Row-major, column vectors: scale first, then the turn about y, then the move.
    const float m[16] = {c * scale,  0.0f, s * scale, quad.x + dx, 0.0f, 1.0f, 0.0f, 0.0f,
                         -s * scale, 0.0f, c * scale, quad.z + dz, 0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(m, m + 16, out);
}
