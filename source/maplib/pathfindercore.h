#pragma once

// The path finder without the entity around it: the wall marks, the map
// domain's rules (nodes of points, passability, creep, neighbours, the line
// test and the smoothing) and the searches with their budgets. It reads the
// world through an IPathMap, which may be absent: then every search fails
// and every line is blocked. One thread at a time; it keeps no state outside
// its object.

#include "maplib/pathsearch.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class IPathMap;
class TileGrid;

class PathfinderCore
{
public:
    // Iterations shared by all searches in one update, and spent by one
    // search before it fails.
    static constexpr uint32_t kTickBudget = 100;
    static constexpr uint32_t kSearchBudget = 1000;
    // Seconds an ended search is kept for its result.
    static constexpr double kKeepSeconds = 1.0;
    // Searches held at once; a submission past it is answered by a search
    // that has already failed, so a script that floods the queue bounds its
    // own memory (each waiting search holds no nodes, a few hundred bytes).
    static constexpr size_t kMaxSearches = 65536;
    // Cells per tile side, and world units per cell.
    static constexpr int32_t kCellsPerTile = 4;
    static constexpr float kCellSize = 1.0f;

    PathfinderCore() = default;
    PathfinderCore(const PathfinderCore&) = delete;
    PathfinderCore& operator=(const PathfinderCore&) = delete;

    // The world read from now on (null: none). Kept only until the next call.
    void SetMap(const IPathMap* map) { mMap = map; }
    const IPathMap* GetMap() const { return mMap; }

    // A new search from start to end; never refused.
    uint32_t SubmitSearch(const Vector3& start, const Vector3& end, const PathSearchOptions& options);
    // False for an unknown (or erased) id.
    bool GetSearchStatus(uint32_t id, int32_t& state) const;
    // False for an unknown id or a search still searching; else the steps
    // (empty when it failed).
    bool GetSearchResult(uint32_t id, std::vector<PathNodeIndex>& steps) const;
    void KillSearch(uint32_t id);
    const PathSearch* FindSearch(uint32_t id) const;
    size_t GetSearchCount() const { return mSearches.size(); }

    // Per simulation tick at simulation time now (seconds): drops ended
    // searches older than kKeepSeconds, then serves the searching ones in id
    // order within kTickBudget.
    void Update(double now);

    // Walls of single cells; an off-map cell is ignored.
    void AddWall(const PathNodeIndex& cell);
    void RemoveWall(const PathNodeIndex& cell);
    bool HasWall(const PathNodeIndex& cell) const;
    bool TileHasWalls(int32_t x, int32_t y) const;

    // The path cell of a point, or an off-map node.
    PathNodeIndex GetPathTileIndexFromPoint(const Vector3& point) const;
    // The tile under a point, or its cell when the tile is walled.
    PathNodeIndex GetPathNodeFromPoint(const Vector3& point) const;
    // A tile's or cell's centre (y 0) by the map's geometry; false for an
    // off-map node or a world without a tile grid.
    bool GetNodePosition(const PathNodeIndex& node, Vector3& out) const;
    // The diagnostic lines about the node under a point.
    void LogPathNodeFromPoint(const Vector3& point) const;

    // The map domain's rules.
    bool IsPassable(const PathNodeIndex& node, const PathSearchOptions& options) const;
    bool IsOnCreep(const PathNodeIndex& node) const;
    bool PassesNavTest(int32_t tileX, int32_t tileY) const;
    void GetNeighbours(const PathNodeIndex& node, const PathSearchOptions& options, const PathNodeIndex& goal,
                       std::vector<AStarNeighbour<PathNodeIndex>>& out) const;
    bool IsClear(const PathNodeIndex& a, const PathNodeIndex& b, const PathSearchOptions& options) const;
    // Drops the steps a straight clear line can skip.
    void Smooth(std::vector<PathNodeIndex>& steps, const PathSearchOptions& options) const;

    // The tile a node lies in (a cell's tile by floor division).
    static void TileOf(const PathNodeIndex& node, int32_t& x, int32_t& y);

private:
    // The tile under a point by the map's rule; false off the map.
    bool TileAtPoint(const Vector3& point, int32_t& x, int32_t& y) const;
    bool IsLineCellClear(const PathNodeIndex& node, const PathSearchOptions& options) const;
    void AddTileNeighbours(const PathNodeIndex& node, const PathSearchOptions& options, const PathNodeIndex& goal,
                           std::vector<AStarNeighbour<PathNodeIndex>>& out) const;
    void AddCellNeighbours(const PathNodeIndex& node, const PathSearchOptions& options, const PathNodeIndex& goal,
                           std::vector<AStarNeighbour<PathNodeIndex>>& out) const;
    const TileGrid* GetNavGridIfMatching() const;

    const IPathMap* mMap = nullptr;
    std::map<std::pair<int32_t, int32_t>, uint16_t> mWallMask; // tile -> its walled cells
    std::set<std::pair<int32_t, int32_t>> mWalls;
    std::map<uint32_t, std::unique_ptr<PathSearch>> mSearches;
    uint32_t mNextSearchId = 1;
    double mNow = 0.0; // the last update's time
    mutable bool mLoggedNavMismatch = false;
};
