#pragma once

// One walking-route request over the world map: the map domain the A* engine
// searches (tiles, and inside walled tiles the 1-unit path cells), the
// search, and the line walk that tests straight lines for clearance.

#include "maplib/astarsearch.h"
#include "mathlib/vector.h"

#include <cstdint>
#include <functional>
#include <vector>

// A node of the map domain: a map tile or a path cell (4 x 4 to a tile), or a
// point that lies off the map (not finite, or past the range of cells).
struct PathNodeIndex
{
    static constexpr uint32_t kOffMap = 0;
    static constexpr uint32_t kTile = 1;
    static constexpr uint32_t kCell = 2;

    uint32_t mKind = kOffMap;
    int32_t mX = 0;
    int32_t mY = 0;

    bool operator==(const PathNodeIndex& o) const { return mKind == o.mKind && mX == o.mX && mY == o.mY; }
    bool operator!=(const PathNodeIndex& o) const { return !(*this == o); }
};

namespace std
{
template <>
struct hash<PathNodeIndex>
{
    size_t operator()(const PathNodeIndex& n) const
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(n.mX)) << 32) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(n.mY)) << 2) ^ n.mKind;
    }
};
} // namespace std

struct PathSearchOptions
{
    bool mIgnoreCreep = false; // creep neither costs extra nor blocks lines
    bool mIgnoreWalls = false; // wall cells are passable, walled tiles do not block lines
};

class PathfinderCore;

// The domain of one search.
class PathSearchContext
{
public:
    using Key = PathNodeIndex;

    PathSearchContext(const PathfinderCore& owner, const PathSearchOptions& options, const Vector3& start,
                      const Vector3& end, const PathNodeIndex& startKey, const PathNodeIndex& goalKey)
        : mOwner(&owner), mOptions(options), mStartPoint(start), mEndPoint(end), mStartKey(startKey), mGoalKey(goalKey)
    {
    }

    Key StartKey() const { return mStartKey; }
    Key GoalKey() const { return mGoalKey; }
    // The 3-D distance in world units from the key's position to the end
    // point; the start and goal keys stand at the start and end points.
    float Heuristic(const Key& key) const;
    void GetNeighbours(const Key& key, std::vector<AStarNeighbour<Key>>& out) const;
    const PathSearchOptions& GetOptions() const { return mOptions; }
    const PathfinderCore& GetOwner() const { return *mOwner; }

private:
    const PathfinderCore* mOwner;
    PathSearchOptions mOptions;
    Vector3 mStartPoint;
    Vector3 mEndPoint;
    PathNodeIndex mStartKey;
    PathNodeIndex mGoalKey;
};

class PathSearch
{
public:
    PathSearch(const PathfinderCore& owner, const PathSearchOptions& options, const Vector3& start, const Vector3& end,
               const PathNodeIndex& startKey, const PathNodeIndex& goalKey);
    PathSearch(const PathSearch&) = delete;
    PathSearch& operator=(const PathSearch&) = delete;

    // Runs at most budget iterations at simulation time now (seconds);
    // answers how many ran. A search that ends keeps its smoothed steps and
    // frees its nodes.
    uint32_t Step(uint32_t budget, double now);
    // Ends a search that is still searching as failed.
    void Fail(double now);

    int32_t GetState() const { return mState; }
    uint32_t GetIterations() const { return mIterations; }
    double GetFinishTime() const { return mFinishTime; }
    // Start first, smoothed; empty unless found.
    const std::vector<PathNodeIndex>& GetSteps() const { return mSteps; }

private:
    int32_t mState = ASTAR_SEARCHING;
    PathSearchContext mContext;
    AStarSearch<PathSearchContext> mSearch;
    std::vector<PathNodeIndex> mSteps;
    uint32_t mIterations = 0;
    double mFinishTime = 0.0;
};

// The line walk from a to b (cells or tiles of one kind): a Bresenham walk
// that also visits the side cells a thin line would graze. visit(x, y)
// answers whether that cell is clear; the walk answers false at the first
// that is not. Coordinates are taken in 64 bits, so any two nodes can be
// walked; the walk ends at the first blocked cell, so it is only as long as
// the clear ground it crosses.
template <typename Visit>
bool WalkPathLine(const PathNodeIndex& a, const PathNodeIndex& b, Visit&& visit)
{
    if (a.mKind != b.mKind)
        return false;
    const bool cells = a.mKind == PathNodeIndex::kCell;
    const int64_t dx = b.mX >= a.mX ? int64_t(b.mX) - a.mX : int64_t(a.mX) - b.mX;
    const int64_t dy = b.mY >= a.mY ? int64_t(b.mY) - a.mY : int64_t(a.mY) - b.mY;
    const int64_t sx = b.mX >= a.mX ? 1 : -1;
    const int64_t sy = b.mY >= a.mY ? 1 : -1;
    const int64_t ddx = 2 * dx;
    const int64_t ddy = 2 * dy;
    int64_t x = a.mX;
    int64_t y = a.mY;
    if (dx > dy)
    {
        int64_t error = dx;
        int64_t previous = dx;
        for (int64_t i = 0; i <= dx; ++i)
        {
            if (!visit(x, y))
                return false;
            error += ddy;
            if (error > ddx)
            {
                error -= ddx;
                const int64_t s = error + previous;
                if (s < ddx && x != b.mX && !visit(x + sx, y))
                    return false;
                if (s > ddx && !visit(x, y + sy))
                    return false;
                if (s == ddx && cells && i >= 1 && (!visit(x, y - sy) || !visit(x - sx, y)))
                    return false;
                y += sy;
            }
            x += sx;
            previous = error;
        }
        return true;
    }
    int64_t error = dy;
    int64_t previous = dy;
    for (int64_t i = 0; i <= dy; ++i)
    {
        if (!visit(x, y))
            return false;
        error += ddx;
        if (error > ddy)
        {
            error -= ddy;
            const int64_t s = error + previous;
            if (s < ddy && y != b.mY && !visit(x, y + sy))
                return false;
            if (s > ddy && !visit(x + sx, y))
                return false;
            if (s == ddy && cells && i >= 1 && (!visit(x - sx, y) || !visit(x, y - sy)))
                return false;
            x += sx;
        }
        y += sy;
        previous = error;
    }
    return true;
}
