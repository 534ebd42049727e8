#pragma once

// The world's two-dimensional grid of 2-byte cells: the tile map, the
// navigation grid and the layers and maps that grow beside them are all
// TileGrids. Cells are row-major, cell (x, y) at y * width + x; tile x maps to
// world x and tile y to world z.

#include <cstdint>

// One cell: a tile type (0 to 254; 255 is no tile) and a second byte whose
// meaning belongs to the grid (the variant and visited bit of the tile map,
// the island and walkable bits of the navigation grid).
struct Tile
{
    static constexpr uint8_t kNone = 255;
    static constexpr uint8_t kImpassable = 1;

    // No tile, with a random variant in the low four bits.
    Tile();
    Tile(uint8_t type, uint8_t data) : mType(type), mData(data) {}

    uint8_t mType;
    uint8_t mData;
};
static_assert(sizeof(Tile) == 2, "grids, saves and generated maps rely on a 2-byte cell");

class TileGrid
{
public:
    TileGrid() = default;
    ~TileGrid();
    TileGrid(const TileGrid&) = delete;
    TileGrid& operator=(const TileGrid&) = delete;

    // A new size: the old cells go and width * height default cells replace
    // them (none for a zero size). Origin and tile size are kept. A size whose
    // cell count does not fit 32 bits is refused, logged, and leaves the grid
    // empty.
    void Resize(uint32_t width, uint32_t height);

    // The cell at (x, y) or at a linear index; null, with the failed check
    // logged, when the index is past the cells. The linear index alone is
    // checked: callers test x and y against the size first.
    Tile* At(uint32_t x, uint32_t y);
    const Tile* At(uint32_t x, uint32_t y) const;
    Tile* At(uint32_t index);
    const Tile* At(uint32_t index) const;
    // Whether (x, y) lies inside the grid (signed, so neighbours of border
    // cells can be asked).
    bool Contains(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < static_cast<int32_t>(mWidth) && y < static_cast<int32_t>(mHeight);
    }

    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }

    // World placement: the grid's reference point in whole world units and
    // the side of one tile.
    int32_t mOriginX = 0;
    int32_t mOriginZ = 0;
    float mTileSize = 4.0f;

private:
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    Tile* mTiles = nullptr;
};
