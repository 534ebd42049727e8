#pragma once

// Mazes over the tiles of a group of sites: a meta-maze of 8 x 8-tile rooms
// whose open sides are given back as points (mode 0), a random flood of the
// region's tiles (modes 1 and 2), and a growing-tree maze of 2 x 2-tile
// cells written into the tile map as passages and walls, whose dead ends are
// given back (modes 3 and above; mode 5 writes the complement). Made per
// call; its draws come from the thread's VornRand.

#include "maplib/boostmap/boostmap.h"
#include "maplib/tilegrid.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace MazeType
{
constexpr uint8_t kUnprocessed = 125;
constexpr uint8_t kPath = 13;
constexpr uint8_t kPassage = 18;
constexpr uint8_t kWall = 160;
constexpr uint8_t kQueuedRoom = 154;
constexpr uint8_t kFrontier = 1;
} // namespace MazeType

class Maze
{
public:
    using Points = std::map<int32_t, std::vector<std::pair<float, float>>>;
    // The widest bounding box side a maze is made for.
    static constexpr int32_t kMaxSide = 4096;

    // The region of the listed sites; sites without a position or with a
    // polygon of fewer than three corners or no area are left out.
    Maze(const std::vector<const NodeData*>& sites, int32_t mode, int32_t bias);

    // Runs the maze of the mode and, for modes above 0, writes it into the
    // map; false when `stop` ended it (nothing is written then). An empty
    // region or a coarse grid of no cells gives no points.
    bool Run(TileGrid& map, const std::function<bool()>& stop);
    const Points& Result() const { return mResult; }

    // The coarse grid of the last maze (rooms of the meta-maze, blocks of the
    // growing tree), for checks.
    const TileGrid& Coarse() const { return mCoarse; }
    const std::vector<std::pair<float, float>>& RegionCells() const { return mCells; }

private:
    using Cell = std::pair<int32_t, int32_t>;

    void OpenNeighbours(const TileGrid& grid, Cell c, int32_t mode, std::vector<Cell>& out) const;
    bool FloodMaze(const std::function<bool()>& stop);
    bool GrowingTreeMaze(const std::function<bool()>& stop);
    bool MetaMaze(const std::function<bool()>& stop);
    void CopyMazeToTileMap(TileGrid& map, bool invert) const;

    bool mValid = false;
    float mMinX = 3.4028235e38f, mMinY = 3.4028235e38f, mMaxX = -3.4028235e38f, mMaxY = -3.4028235e38f;
    int32_t mW = 0, mH = 0;
    int32_t mMode, mBias;
    std::vector<std::pair<float, float>> mCells;
    TileGrid mGrid;
    TileGrid mCoarse;
    Points mResult;
};
