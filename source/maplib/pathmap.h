#pragma once

// What the path finder reads of the world map, and nothing more: the tile and
// navigation grids, the tile type at any tile (the grid inside it, the
// interiors outside), the map's impassable type and whether ground creep
// covers a tile. The world's Map implements it; tests give a small fake.

#include <cstdint>

class TileGrid;

class IPathMap
{
public:
    virtual ~IPathMap() = default;

    // The world tile grid, null until the map has a size.
    virtual const TileGrid* GetPathTileGrid() const = 0;
    // The navigation grid, null when the map has none.
    virtual const TileGrid* GetPathNavGrid() const = 0;
    // The tile type at (x, y); 255 where there is no tile.
    virtual uint8_t GetPathTileType(int32_t x, int32_t y) const = 0;
    // The type scripts named impassable (255 when none was named).
    virtual uint8_t GetPathImpassableType() const = 0;
    // Whether ground creep covers the centre of tile (x, y); false in a world
    // without creep.
    virtual bool IsPathCreepAtTile(int32_t x, int32_t y) const = 0;
};
