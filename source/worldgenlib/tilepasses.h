#pragma once

// Whole-grid passes over a tile map that the generator runs while it lays a
// world out, and the painting of one site's tiles with a fixed or a
// noise-chosen type.
//
// Second-byte bits of a generated tile: 0-3 variant, 5 edge mark, 6 reserved,
// 7 wall. Types: 1 impassable, 2-127 land and water, 128 and above special.

#include "maplib/tilebits.h"

#include <cstdint>
#include <string>
#include <vector>

class TileGrid;

// Per tile of the tile map, which region key the site it was painted from
// has: 0 where no site painted it, else 1 + the key's index in mKeys. The
// texts are the caller's (the name set's own copies) and must outlive the
// grid's use.
struct SiteGrid
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint16_t> mCells;
    std::vector<const std::string*> mKeys;

    void Reset(uint32_t width, uint32_t height)
    {
        mWidth = width;
        mHeight = height;
        mCells.assign(static_cast<size_t>(width) * height, 0);
        mKeys.clear();
    }
    // The cell value of a key, entered when new; 0 for no key (or past the
    // most keys a cell can name).
    uint16_t KeyIndex(const std::string* key)
    {
        if (!key)
            return 0;
        for (size_t i = 0; i < mKeys.size(); ++i)
            if (mKeys[i] == key)
                return static_cast<uint16_t>(i + 1);
        if (mKeys.size() >= 0xFFFF)
            return 0;
        mKeys.push_back(key);
        return static_cast<uint16_t>(mKeys.size());
    }
    // The key of cell i, or null.
    const std::string* KeyAt(size_t i) const { return mCells[i] ? mKeys[mCells[i] - 1u] : nullptr; }
};

// Every tile gets the type, a fresh random variant (one VornRand draw per
// tile, rows outer), no reserved or edge mark, and the wall bit exactly when
// the type is above 128.
void FillTiles(TileGrid& grid, uint8_t type);
// The outermost rows and columns become type 1 (only the type changes).
void FrameWithImpassable(TileGrid& grid);
// Special tiles (128 and above, or walled) next to land become the land's
// edge type (151-156) with their edge mark set; special centres get the mark.
// Scans rows 1 to h - 2 outer and columns 1 to w - 2 inner, in place.
void MarkEdgeTiles(TileGrid& grid);

// The type a noise type (119, 120, 123 to 127) gives for the noise value n;
// other types come back unchanged.
uint8_t NoiseTileType(uint8_t type, double n);
// Paints the tiles (trunc x, trunc y) of the points with `type`, or for a
// noise type with the type its threshold gives at the Perlin noise of
// (x / 8, y / 8); records `regionKey` in the site grid. Points off the grid
// are skipped.
void PaintSiteTiles(TileGrid& grid, SiteGrid& sites, const std::vector<std::pair<float, float>>& points,
                    const std::string* regionKey, uint8_t type);
