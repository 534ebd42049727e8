/*
 * Grows a random blob of strengths in a grid over one cell's bounding box, then stamps it onto the
 * map. The constructor sizes two equal grids and lists the candidate tiles in world coordinates.
 * Seed puts strength into the current grid, Run reads that grid and writes the other before
 * swapping them, and Apply copies the candidates' strengths out, so the calls belong in that
 * order. The site is held by reference and must outlive the object.
 */
#include "maplib/boostmap/tileautomaton.h"

#include "maplib/boostmap/shuffle.h"
#include "maplib/tilebits.h"
#include "maplib/tilelines.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TileAutomaton::TileAutomaton(const NodeData& site) : mSite(site)
{
    const Polygon& poly = site.poly;
    if (!site.site || !IsRegionPolygon(poly))
        return;
    for (const PolyPoint& p : poly)
    {
        mMinX = std::min(mMinX, p.first);
        mMinY = std::min(mMinY, p.second);
        mMaxX = std::max(mMaxX, p.first);
        mMaxY = std::max(mMaxY, p.second);
    }
    const float w = std::trunc(mMaxX - mMinX), h = std::trunc(mMaxY - mMinY);
    // Written as a negated test so that NaN fails too, and placed before the casts to int32_t.
    // Sides are cut to whole tiles: x from 10 to 15.7 gives a width of 5.
    if (!(w >= 1.0f && h >= 1.0f && w <= kMaxSide && h <= kMaxSide) || !std::isfinite(mMinX + mMinY))
        return;
    mW = static_cast<int32_t>(w);
    mH = static_cast<int32_t>(h);
    for (TileGrid& grid : mGrids)
    {
        grid.mTileSize = 4.0f;
        grid.Resize(uint32_t(mW), uint32_t(mH));
        for (uint32_t k = 0; k < grid.Width() * grid.Height(); ++k)
            grid.At(k)->mType = 0;
    }
    const float px = site.site->x, py = site.site->y;
    for (float x = std::trunc(mMinX); x < std::trunc(mMaxX) - 1; ++x)
        for (float y = std::trunc(mMinY); y < std::trunc(mMaxY) - 1; ++y)
            if (std::sqrt((x - px) * (x - px) + (y - py) * (y - py)) < 20.0f && PointInPolygon(x, y, poly))
                mCandidates.emplace_back(x, y);
    mValid = true;
}

void TileAutomaton::SeedCell(float x, float y)
{
    const float i = std::trunc(x - mMinX), j = std::trunc(y - mMinY);
    // A centroid or site off the box (or not finite) seeds nothing.
    if (i >= 0.0f && j >= 0.0f && i < float(mW) && j < float(mH))
        mCurrent->At(uint32_t(i), uint32_t(j))->mType = 4;
}

void TileAutomaton::Seed(int32_t mode, int32_t count)
{
    if (!mValid)
        return;
    if (mode == 1)
        SeedCell(mSite.centroidX, mSite.centroidY);
    else if (mode == 2)
        SeedCell(mSite.site->x, mSite.site->y);
    else if (mode == 3)
    {
        const Polygon& poly = mSite.poly;
        for (size_t k = 0; k < poly.size(); ++k)
        {
            const PolyPoint& a = poly[k];
            const PolyPoint& b = poly[(k + 1) % poly.size()];
            DrawLine(*mCurrent, a.first - mMinX, a.second - mMinY, b.first - mMinX, b.second - mMinY, 4, false, false);
        }
    }
    else
    {
        // Reorders mCandidates itself and draws for the whole list, whatever the count; a negative
        // count seeds nothing.
        VornShuffle(mCandidates);
        const size_t n = std::min<size_t>(mCandidates.size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t k = 0; k < n; ++k)
            SeedCell(mCandidates[k].first, mCandidates[k].second);
    }
}

// Goes by the strongest neighbour, leaving out the cell's own strength. Below 3 the cell keeps v
// and no draw is made; a strongest neighbour of 4 gives 1 to 4 and one of 3 gives 1 to 3, so 1s
// and 2s do not spread further.
uint8_t TileAutomaton::NextValue(uint8_t v, int32_t i, int32_t j) const
{
    // The grid's cells in place: the pass visits every cell, so the checked
    // lookups would cost more than the rule.
    const Tile* cells = mCurrent->Data();
    uint8_t m = 0;
    for (int32_t b = std::max(j - 1, 0); b <= std::min(j + 1, mH - 1); ++b)
        for (int32_t a = std::max(i - 1, 0); a <= std::min(i + 1, mW - 1); ++a)
            if (a != i || b != j)
                m = std::max(m, cells[size_t(b) * size_t(mW) + size_t(a)].mType);
    if (m < 3)
        return v;
    return static_cast<uint8_t>(m - (VornRand() % m));
}

bool TileAutomaton::Run(int64_t passes, const std::function<bool()>& stop)
{
    if (!mValid)
        return true;
    for (int64_t p = 0; p < passes; ++p)
    {
        if (stop && stop())
            return false;
        const Tile* cur = mCurrent->Data();
        Tile* next = mNext->Data();
        for (int32_t i = 0; i < mW; ++i)
            for (int32_t j = 0; j < mH; ++j)
            {
                const size_t k = size_t(j) * size_t(mW) + size_t(i);
                const uint8_t v = cur[k].mType;
                // Cells of strength 4 stay fixed, while weaker ones may be drawn anew in a later
                // pass, up or down. Results go to the other grid, so the scan order decides which
                // draw a cell gets but not which neighbours it sees.
                next[k].mType = v == 4 ? v : NextValue(v, i, j);
            }
        std::swap(mCurrent, mNext);
    }
    return true;
}

void TileAutomaton::Apply(TileGrid& map) const
{
    if (!mValid)
        return;
    for (const auto& [x, y] : mCandidates)
    {
        const float i = x - mMinX, j = y - mMinY;
        if (!(i >= 0.0f && j >= 0.0f && i < float(mW) && j < float(mH)))
        {
            fprintf(stderr, "Oi! src\n");
            continue;
        }
        const uint8_t v = mCurrent->At(uint32_t(i), uint32_t(j))->mType;
        if (v == 0)
            continue;
        if (!(x >= 0.0f && y >= 0.0f && x < float(map.Width()) && y < float(map.Height())))
        {
            fprintf(stderr, "Oi! target\n");
            continue;
        }
        Tile* tile = map.At(uint32_t(x), uint32_t(y));
        // Strengths 1 to 4 become types 2 to 5. Only candidates are written, so growth in the box
        // outside the cell stays off the map.
        tile->mType = static_cast<uint8_t>(v + 1);
        tile->mData = static_cast<uint8_t>(tile->mData & ~(TileBits::kReserved | TileBits::kWall));
    }
}
