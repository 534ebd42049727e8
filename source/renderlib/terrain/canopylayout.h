#pragma once

// Where the canopy's quads stand and how they sway: around the ground point
// under the screen centre, one quad per grid point standing on a canopy tile
// type, each turning and drifting back and forth on its own timers, dropped
// once it lies beyond the cull distance. The canopy renderer draws what this
// holds; tests drive it alone. Its random fractions come from the engine's
// generator of the calling thread.

#include "mathlib/vector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

struct CanopyQuad
{
    float x = 0.0f, z = 0.0f;
    float rotationTimer = 1.0f;
    float angleFrom = 0.0f, angleTo = 0.0f;
    float driftTimer = 0.0f;
    float driftXFrom = 0.0f, driftXTo = 0.0f;
    float driftZFrom = 0.0f, driftZTo = 0.0f;
};

class CanopyLayout
{
public:
    static constexpr uint32_t kMaxTileTypes = 16;
    // The widest grid: (2 * 64 + 1)^2 points an update at most.
    static constexpr int32_t kMaxGridRadius = 64;

    using Key = std::pair<int32_t, int32_t>;
    // The tile type under a snapped point.
    using TileTypeAt = std::function<uint8_t(const Vector3&)>;

    // The first 16 types are kept; above 16 the rest are logged and ignored.
    void SetTileTypes(uint32_t count, const uint8_t* types);
    // Clamped to 0..kMaxGridRadius.
    void SetTileGridRadius(int32_t radius);
    // A spacing of 0 or less, or not finite, is refused (false, logged):
    // the snap divides by it.
    bool SetTileDistance(float spacing);

    // Places new quads round the centre (only with a map, typeAt given) and
    // advances and culls every quad.
    void Update(float dt, const Vector3& centre, const TileTypeAt* typeAt);
    // Forgets every quad, or the tile types too.
    void ClearQuads() { mQuads.clear(); }
    void ClearTileTypes() { mTileTypeCount = 0; }

    // A coordinate snapped down to a multiple of the spacing (the remainder
    // taken into [0, spacing)), and the key of a snapped coordinate
    // (truncated, held inside 32 bits).
    static float Snap(float p, float spacing);
    static int32_t KeyOf(float snapped);
    // One random fraction: (VornRand() mod 32767) / 32767.
    static float RandomFraction();

    // The quad's world matrix at its timers: scale (scale, 1, scale), turned
    // about y, moved to its place plus its drift.
    static void QuadMatrix(const CanopyQuad& quad, float scale, float out[16]);

    const std::map<Key, CanopyQuad>& GetQuads() const { return mQuads; }
    uint32_t GetTileTypeCount() const { return mTileTypeCount; }
    int32_t GetTileGridRadius() const { return mGridRadius; }
    float GetTileDistance() const { return mSpacing; }

    float mRotationSpeed = 0.6666667f;
    float mTranslationSpeed = 0.5f;
    float mMaxRotation = 20.0f;
    float mMaxTranslation = 1.0f;
    float mCullDistance = 40.0f;

private:
    bool IsCanopyType(uint8_t type) const;
    void Advance(CanopyQuad& quad, float dt) const;

    int32_t mGridRadius = 7;
    float mSpacing = 7.0f;
    uint8_t mTileTypes[kMaxTileTypes] = {};
    uint32_t mTileTypeCount = 0;
    std::map<Key, CanopyQuad> mQuads;
};
