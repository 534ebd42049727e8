#pragma once

// A small world for the path finder's tests: a tile grid and a navigation
// grid of the same size (or another, when a test asks), an impassable type
// and tiles under creep.

#include "maplib/pathmap.h"
#include "maplib/tilegrid.h"

#include <set>
#include <utility>

class FakePathMap : public IPathMap
{
public:
    // A w x h map of passable type 2, every navigation cell walkable.
    FakePathMap(uint32_t w, uint32_t h, bool withNav = true)
    {
        mTiles.Resize(w, h);
        for (uint32_t i = 0; i < w * h; ++i)
            *mTiles.At(i) = Tile(2, 0);
        mHasNav = withNav;
        if (withNav)
            ResizeNav(w, h);
    }

    void ResizeNav(uint32_t w, uint32_t h)
    {
        mNav.Resize(w, h);
        for (uint32_t i = 0; i < w * h; ++i)
            *mNav.At(i) = Tile(0, 128);
        mHasNav = true;
    }

    void SetType(int32_t x, int32_t y, uint8_t type) { mTiles.At(x, y)->mType = type; }
    void SetWalkable(int32_t x, int32_t y, bool walkable) { mNav.At(x, y)->mData = walkable ? 128 : 0; }
    void SetCreep(int32_t x, int32_t y, bool creep)
    {
        if (creep)
            mCreep.insert({x, y});
        else
            mCreep.erase({x, y});
    }

    const TileGrid* GetPathTileGrid() const override { return &mTiles; }
    const TileGrid* GetPathNavGrid() const override { return mHasNav ? &mNav : nullptr; }
    uint8_t GetPathTileType(int32_t x, int32_t y) const override
    {
        return mTiles.Contains(x, y) ? mTiles.At(x, y)->mType : Tile::kNone;
    }
    uint8_t GetPathImpassableType() const override { return mImpassable; }
    bool IsPathCreepAtTile(int32_t x, int32_t y) const override { return mCreep.count({x, y}) != 0; }

    uint8_t mImpassable = Tile::kImpassable;

private:
    TileGrid mTiles;
    TileGrid mNav;
    bool mHasNav = false;
    std::set<std::pair<int32_t, int32_t>> mCreep;
};
