#include "maplib/tilegrid.h"

#include "systemlib/assert.h"
#include "systemlib/random.h"

#include <limits>

Tile::Tile() : mType(kNone), mData(static_cast<uint8_t>(VornRand() & 15)) {}

TileGrid::~TileGrid()
{
    delete[] mTiles;
}

void TileGrid::Resize(uint32_t width, uint32_t height)
{
    delete[] mTiles;
    mTiles = nullptr;
    mWidth = 0;
    mHeight = 0;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    if (VREFUSE(count <= std::numeric_limits<uint32_t>::max()))
        return;
    mWidth = width;
    mHeight = height;
    if (count > 0)
        mTiles = new Tile[count];
}

Tile* TileGrid::At(uint32_t index)
{
    // Resize keeps width * height within 32 bits.
    if (index >= mWidth * mHeight)
    {
        AssertFailed("idx < ((uint32_t)(mWidth*mHeight))", __LINE__, __FILE__);
        return nullptr;
    }
    return &mTiles[index];
}

const Tile* TileGrid::At(uint32_t index) const
{
    return const_cast<TileGrid*>(this)->At(index);
}

Tile* TileGrid::At(uint32_t x, uint32_t y)
{
    const uint64_t index = static_cast<uint64_t>(y) * mWidth + x;
    if (index > std::numeric_limits<uint32_t>::max())
    {
        AssertFailed("idx < ((uint32_t)(mWidth*mHeight))", __LINE__, __FILE__);
        return nullptr;
    }
    return At(static_cast<uint32_t>(index));
}

const Tile* TileGrid::At(uint32_t x, uint32_t y) const
{
    return const_cast<TileGrid*>(this)->At(x, y);
}
