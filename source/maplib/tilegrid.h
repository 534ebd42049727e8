#pragma once

// The world's two-dimensional grid of 2-byte cells: the tile map, the
// navigation grid and the layers and maps that grow beside them are all
// TileGrids. Cells are row-major, cell (x, y) at y * width + x; tile x maps to
// world x and tile y to world z. A grid keeps no state outside itself, so the
// world-generation thread uses grids of its own beside the main thread's.

#include "mathlib/vector.h"

#include <array>
#include <cstdint>
#include <string>

// One cell: a tile type (0 to 254; 255 is no tile) and a second byte whose
// meaning belongs to the grid (the variant and visited bit of the tile map,
// the island and walkable bits of the navigation grid).
struct Tile
{
    static constexpr uint8_t kNone = 255;
    static constexpr uint8_t kImpassable = 1;
    // Drawn with no ground and given no cliff face.
    static constexpr uint8_t kBare = 34;
    // The alternative wall type of collision mode 3.
    static constexpr uint8_t kAltWall = 50;
    // Tile-map second byte: the texture variant and the visited bit.
    static constexpr uint8_t kVariantMask = 15;
    static constexpr uint8_t kVisited = 16;

    // No tile, with a random variant in the low four bits.
    Tile();
    Tile(uint8_t type, uint8_t data) : mType(type), mData(data) {}

    uint8_t mType;
    uint8_t mData;
};
static_assert(sizeof(Tile) == 2, "grids, saves and generated maps rely on a 2-byte cell");

// The fixed tile-type sets the world tests against. Types outside 0 to 255
// belong to none of them.
constexpr bool IsOceanTileType(int32_t type)
{
    return type == 58 || type == 60 || type == 61 || type == 63 || type == 64;
}
constexpr bool IsWaterTileType(int32_t type)
{
    return type == 48 || type == 52 || type == 55 || type == 56 || type == 57 || type == 59 || type == 62 ||
           IsOceanTileType(type);
}
constexpr bool IsBuildableWaterTileType(int32_t type)
{
    return type == 48 || type == 52 || type == 55 || type == 59 || IsOceanTileType(type);
}
constexpr bool IsLandTileType(int32_t type)
{
    return type > 1 && type <= 255 && type != 50 && !IsWaterTileType(type);
}

// The ground-edge shape (0 to 46) of an 8-neighbour mask (bits 1 up, 2 right,
// 4 down, 8 left, 16 up-right, 32 down-right, 64 down-left, 128 up-left).
// Shape 0 is no edge; slot 47 of an atlas is never produced. The table is
// built by these rules at compile time, so every thread reads it ready made.
constexpr std::array<uint8_t, 256> InitTileEdgeTable()
{
    std::array<uint8_t, 256> table{};
    for (int mask = 0; mask < 256; ++mask)
    {
        const int o = mask & 15;
        const int c = mask >> 4;
        // A corner counts only when neither orthogonal neighbour beside it is
        // there: up-right needs no up and no right, and so on round.
        int r = 0;
        if ((c & 1) && !(o & 1) && !(o & 2))
            r |= 1;
        if ((c & 2) && !(o & 2) && !(o & 4))
            r |= 2;
        if ((c & 4) && !(o & 4) && !(o & 8))
            r |= 4;
        if ((c & 8) && !(o & 8) && !(o & 1))
            r |= 8;
        int shape = o;
        if (r != 0 && o == 0)
            shape = 15 + r;
        else if (r != 0)
        {
            // (orthogonal part, relevant corners, shape); each side with the
            // corners across from it, then the two-sided shapes.
            constexpr int kRules[][3] = {
                {1, 2, 34}, {1, 4, 42}, {1, 6, 38}, {2, 4, 31}, {2, 8, 39}, {2, 12, 35}, {4, 1, 40}, {4, 8, 32},
                {4, 9, 36}, {8, 1, 33}, {8, 2, 41}, {8, 3, 37}, {3, 4, 43}, {6, 8, 44},  {9, 2, 45}, {12, 1, 46},
            };
            for (const auto& rule : kRules)
                if (rule[0] == o && rule[1] == r)
                    shape = rule[2];
        }
        table[mask] = static_cast<uint8_t>(shape);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> TileEdgeTable = InitTileEdgeTable();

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
    // The type at (x, y), or -1 outside the grid.
    int32_t TypeAt(int32_t x, int32_t y) const
    {
        return Contains(x, y) ? mTiles[static_cast<uint32_t>(y) * mWidth + static_cast<uint32_t>(x)].mType : -1;
    }

    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }
    // The cells, row-major (null for an empty grid).
    Tile* Data() { return mTiles; }
    const Tile* Data() const { return mTiles; }
    // Exchanges the cells and sizes of two grids (origin and tile size stay):
    // a double-buffered grid swaps in its next state without a copy.
    void SwapCells(TileGrid& other);

    // World geometry. The centre of tile (i, j) is origin + ((i - w/2) * ts,
    // (j - h/2) * ts), so the grid reaches half a tile further towards -x and
    // -z than towards +x and +z. A world point is the (x, z) of a position.

    // The tile under a point, truncated towards zero and not clamped: the
    // answer may lie outside the grid, and a point less than a tile beyond
    // the low edge gives index 0. A point too far out (or not a number) gives
    // an index far outside the grid.
    void PointToTile(const Vector3& point, int32_t& i, int32_t& j) const;
    // The world (x, 0, z) of the centre of tile (i, j).
    Vector3 TileToPoint(int32_t i, int32_t j) const;
    // The point in tiles from the grid's low corner, unclamped: whole values
    // are tile low edges.
    Vector2 PointToTileFraction(const Vector3& point) const;
    // The world (x, z) of the grid's low corner, as (x, y) of a Vector2.
    Vector2 LowCorner() const;

    // Neighbours: how many of the eight neighbours of (x, y) have the type,
    // and the mask of them (bits as TileEdgeTable's); neighbours outside the
    // grid never match.
    uint32_t CountNeighboursOfType(uint8_t type, int32_t x, int32_t y) const;
    uint8_t GetNeighbourMask(uint8_t type, int32_t x, int32_t y) const;

    // Looks for a tile of the type on the square ring at Chebyshev distance r
    // around (x, y): the row above, then the row below, left to right, then
    // the columns left and right, top to bottom; the first hit is written to
    // (outX, outY), which are left alone when there is none.
    bool FindTileInRing(int32_t x, int32_t y, uint8_t type, int32_t r, int32_t& outX, int32_t& outY) const;
    // (x, y) itself when it has the type, else the first hit of the rings
    // r = 1, 2, ... while r < 2 * maxRadius; the outputs keep what the caller
    // put there when nothing is found. The search stops once a ring lies
    // wholly outside the grid, so a huge radius costs no more than the grid.
    bool FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX, int32_t& outY) const;

    // The save text of the grid: base64 of "VRSN", a zero byte, version 1 as
    // a little-endian u32, then each cell's type and second byte, row-major.
    // The size is not stored: the reader needs a grid of the right size.
    std::string GetStringEncode() const;
    // Reads such a text over the cells of a grid already of the right size.
    // Anything else (not base64, a wrong header or version, a wrong length)
    // is logged and leaves every cell as it was; true when the cells were
    // read.
    bool SetFromString(const std::string& text);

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
