#pragma once

// A blob grown inside one site's cell: a small grid over the cell's bounding
// box is seeded with strength 4, a probabilistic rule spreads decaying
// strengths for a number of passes, and every grown candidate tile (inside
// the cell, within 20 tiles of the site) is written as type strength + 1.
// Made per call; its draws come from the thread's VornRand.

#include "maplib/boostmap/boostmap.h"
#include "maplib/tilegrid.h"

#include <functional>
#include <vector>

class TileAutomaton
{
public:
    // The widest bounding box side an automaton is made for.
    static constexpr int32_t kMaxSide = 4096;

    explicit TileAutomaton(const NodeData& site);
    // False when the site gives no region: no site position, a polygon of
    // fewer than three corners or of no area, or a box past kMaxSide.
    bool IsValid() const { return mValid; }

    // Strength 4 at the centroid (1), the site (2), along the outline (3),
    // else at `count` shuffled candidates. Seeds off the grid are dropped.
    void Seed(int32_t mode, int32_t count);
    // `passes` passes (none below 1); false when `stop` ended them early.
    bool Run(int64_t passes, const std::function<bool()>& stop);
    void Apply(TileGrid& map) const;

    // The strength at grid cell (i, j), for tests.
    uint8_t Value(int32_t i, int32_t j) const { return mCurrent->At(uint32_t(i), uint32_t(j))->mType; }
    int32_t Width() const { return mW; }
    int32_t Height() const { return mH; }
    const std::vector<std::pair<float, float>>& Candidates() const { return mCandidates; }

private:
    uint8_t NextValue(uint8_t v, int32_t i, int32_t j) const;
    void SeedCell(float x, float y);

    const NodeData& mSite;
    bool mValid = false;
    float mMinX = 3.4028235e38f, mMinY = 3.4028235e38f, mMaxX = -3.4028235e38f, mMaxY = -3.4028235e38f;
    int32_t mW = 0, mH = 0;
    std::vector<std::pair<float, float>> mCandidates;
    TileGrid mGrids[2];
    TileGrid* mCurrent = &mGrids[0];
    TileGrid* mNext = &mGrids[1];
};
