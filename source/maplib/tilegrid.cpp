/*
 * Owns a row-major array of two-byte cells and maps between cell indices, world points and a saved
 * text. Resize sets the size and allocates the cells; it keeps their count within 32 bits, which
 * the index arithmetic in At relies on. World conversions use the origin and tile size, which
 * resizing and swapping leave alone. Neighbour and ring searches take signed coordinates, so they
 * can reach over the border. SetFromString checks the whole text before it writes a cell.
 */
#include "maplib/tilegrid.h"

#include "systemlib/assert.h"
#include "systemlib/base64.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>

namespace
{
constexpr char kStringTag[5] = {'V', 'R', 'S', 'N', '\0'};
constexpr uint32_t kStringVersion = 1;
// Five tag bytes, including the closing zero, and four version bytes.
constexpr size_t kStringHeader = 9;

// Truncation towards zero into an index. Points so far out that the index
// does not fit, and points that are not numbers, land far outside any grid
// rather than in undefined behaviour.
int32_t TruncToIndex(float value)
{
    // Tested first: each comparison below is false for NaN, which would then reach the cast.
    if (std::isnan(value))
        return std::numeric_limits<int32_t>::min();
    // The largest float below 2^31; the next one up no longer fits an int32_t.
    if (value >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483520.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The eight neighbours in mask-bit order: up, right, down, left, up-right,
// down-right, down-left, up-left.
constexpr int32_t kNeighbourX[8] = {0, 1, 0, -1, 1, 1, -1, -1};
constexpr int32_t kNeighbourY[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
} // namespace

// Each default cell draws one random number, so Resize makes width * height draws. The value stays
// within 0 to 15, which leaves the visited bit clear.
Tile::Tile() : mType(kNone), mData(static_cast<uint8_t>(VornRand() & 15)) {}

TileGrid::~TileGrid()
{
    delete[] mTiles;
}

void TileGrid::Resize(uint32_t width, uint32_t height)
{
    // The old cells go before the new size is checked, so a refused size also loses them. Pointers
    // obtained from At or Data end here.
    delete[] mTiles;
    mTiles = nullptr;
    mWidth = 0;
    mHeight = 0;
    // In 32 bits a 65536 x 65536 grid would wrap to 0 cells and pass the check.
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
    // A column past the width lands in a later row: in a grid 10 wide, (12, 1) gives index 22, the
    // cell (2, 2). The wide type keeps a huge y from wrapping back into the grid.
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

// Tile 0 is centred w / 2 tiles below the origin and its low edge is half a tile further. Origin
// 0, width 10 and tile size 4 give -20 - 2 = -22.
Vector2 TileGrid::LowCorner() const
{
    const float w = static_cast<float>(static_cast<int32_t>(mWidth));
    const float h = static_cast<float>(static_cast<int32_t>(mHeight));
    const float half = mTileSize * 0.5f;
    return {static_cast<float>(mOriginX) - w * mTileSize * 0.5f - half,
            static_cast<float>(mOriginZ) - h * mTileSize * 0.5f - half};
}

// Only the pointers and sizes change hands, so a Tile pointer taken earlier now points into the
// other grid.
void TileGrid::SwapCells(TileGrid& other)
{
    std::swap(mTiles, other.mTiles);
    std::swap(mWidth, other.mWidth);
    std::swap(mHeight, other.mHeight);
}

void TileGrid::PointToTile(const Vector3& point, int32_t& i, int32_t& j) const
{
    const float w = static_cast<float>(static_cast<int32_t>(mWidth));
    const float h = static_cast<float>(static_cast<int32_t>(mHeight));
    const float half = mTileSize * 0.5f;
    // With origin 0, width 10 and tile size 4, x = 0 gives 22 / 4 = 5.5, so tile 5. x = -25 gives
    // -0.75 and still truncates to 0, while x = 18 gives 10, one past the last tile.
    i = TruncToIndex((point.x - static_cast<float>(mOriginX) + half + w * mTileSize * 0.5f) / mTileSize);
    j = TruncToIndex((point.z - static_cast<float>(mOriginZ) + half + h * mTileSize * 0.5f) / mTileSize);
}

Vector3 TileGrid::TileToPoint(int32_t i, int32_t j) const
{
    const float w = static_cast<float>(static_cast<int32_t>(mWidth));
    const float h = static_cast<float>(static_cast<int32_t>(mHeight));
    return {static_cast<float>(mOriginX) + (static_cast<float>(i) - w * 0.5f) * mTileSize, 0.0f,
            static_cast<float>(mOriginZ) + (static_cast<float>(j) - h * 0.5f) * mTileSize};
}

Vector2 TileGrid::PointToTileFraction(const Vector3& point) const
{
    const Vector2 c = LowCorner();
    return {(point.x - c.x) / mTileSize, (point.z - c.y) / mTileSize};
}

// The comparison is made as int, so the -1 that TypeAt gives outside the grid never equals type
// 255, and empty cells can be counted as well.
uint32_t TileGrid::CountNeighboursOfType(uint8_t type, int32_t x, int32_t y) const
{
    uint32_t count = 0;
    for (int k = 0; k < 8; ++k)
        count += TypeAt(x + kNeighbourX[k], y + kNeighbourY[k]) == type ? 1u : 0u;
    return count;
}

// Neighbour k sets bit k: matches to the right and down-right give 2 + 32 = 34.
uint8_t TileGrid::GetNeighbourMask(uint8_t type, int32_t x, int32_t y) const
{
    uint32_t mask = 0;
    for (int k = 0; k < 8; ++k)
        if (TypeAt(x + kNeighbourX[k], y + kNeighbourY[k]) == type)
            mask |= 1u << k;
    return static_cast<uint8_t>(mask);
}

bool TileGrid::FindTileInRing(int32_t x, int32_t y, uint8_t type, int32_t r, int32_t& outX, int32_t& outY) const
{
    if (r < 0 || !mTiles)
        return false;
    // In 64 bits: a ring far out must not wrap round into the grid.
    const int64_t w = mWidth, h = mHeight;
    const int64_t top = int64_t(y) - r, bottom = int64_t(y) + r;
    const int64_t left = int64_t(x) - r, right = int64_t(x) + r;
    // Reads the cell without a bounds check, so each call below tests the fixed coordinate first;
    // the loop limits cover the other one.
    auto hit = [&](int64_t cx, int64_t cy) {
        if (mTiles[cy * w + cx].mType != type)
            return false;
        outX = static_cast<int32_t>(cx);
        outY = static_cast<int32_t>(cy);
        return true;
    };
    // Only the columns and rows of the ring that lie inside the grid are visited.
    for (int64_t cx = std::max<int64_t>(left, 0); cx <= std::min<int64_t>(right, w - 1); ++cx)
    {
        // Each column tries its top cell, then its bottom cell, before moving right. For r = 1
        // around (5, 5), a match at (4, 6) is therefore found before one at (5, 4).
        if (top >= 0 && top < h && hit(cx, top))
            return true;
        if (bottom < h && bottom >= 0 && hit(cx, bottom))
            return true;
    }
    // Starts and ends one row inside the ring, because the rows above have covered the corners.
    for (int64_t cy = std::max<int64_t>(top + 1, 0); cy <= std::min<int64_t>(bottom - 1, h - 1); ++cy)
    {
        if (left >= 0 && left < w && hit(left, cy))
            return true;
        if (right < w && right >= 0 && hit(right, cy))
            return true;
    }
    return false;
}

// Closest means the smallest ring, not the shortest straight line: a match 3 across and 3 down is
// found before one 4 straight across.
bool TileGrid::FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX,
                               int32_t& outY) const
{
    if (!Contains(x, y))
        return false;
    if (TypeAt(x, y) == type)
    {
        outX = x;
        outY = y;
        return true;
    }
    // Beyond the farthest grid edge from (x, y) every ring is wholly outside.
    const int64_t farthest = std::max({int64_t(x), int64_t(mWidth) - 1 - x, int64_t(y), int64_t(mHeight) - 1 - y});
    // maxRadius 3 searches rings 1 to 5. From (2, 2) in a 10 x 10 grid the farthest edge is 7
    // away, so no ring beyond 7 is tried. The doubling is done in 64 bits so that a large radius
    // cannot overflow.
    const int64_t limit = std::min<int64_t>(2 * int64_t(maxRadius), farthest + 1);
    for (int64_t r = 1; r < limit; ++r)
        if (FindTileInRing(x, y, type, static_cast<int32_t>(r), outX, outY))
            return true;
    return false;
}

std::string TileGrid::GetStringEncode() const
{
    const size_t cells = static_cast<size_t>(mWidth) * mHeight * sizeof(Tile);
    std::string block(kStringHeader + cells, '\0');
    std::memcpy(&block[0], kStringTag, sizeof(kStringTag));
    const uint32_t version = kStringVersion;
    // Written byte by byte, low byte first, so the text does not depend on the machine's byte
    // order.
    for (int k = 0; k < 4; ++k)
        block[5 + k] = static_cast<char>((version >> (8 * k)) & 0xFF);
    // An empty grid has no array to copy from, and its text is the header alone. A 2 x 1 grid
    // gives 9 + 4 = 13 bytes before encoding.
    if (cells)
        std::memcpy(&block[kStringHeader], mTiles, cells);
    return Base64Encode(block.data(), block.size());
}

bool TileGrid::SetFromString(const std::string& text)
{
    const std::string decoded = Base64Decode(text);
    // A header mismatch, and a text too short to hold the version after a
    // good header, count as version 0: nothing is read past the data.
    uint32_t version = 0;
    if (decoded.size() >= kStringHeader && std::memcmp(decoded.data(), kStringTag, sizeof(kStringTag)) == 0)
    {
        // The step through uint8_t matters where char is signed: a byte of 0xFF would otherwise
        // spread ones over all the higher bits.
        for (int k = 0; k < 4; ++k)
            version |= static_cast<uint32_t>(static_cast<uint8_t>(decoded[5 + k])) << (8 * k);
    }
    if (VREFUSE(version > 0))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "Tile grid text refused: no \"VRSN\" header (%zu bytes decoded)",
                   decoded.size());
        return false;
    }
    if (version != kStringVersion)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "Tile grid text refused: version %u is not read by this build", version);
        return false;
    }
    // In 64 bits, so no grid size can wrap the length the text must have.
    const uint64_t expected = kStringHeader + static_cast<uint64_t>(mWidth) * mHeight * sizeof(Tile);
    // The text does not carry its size, so the length is the only test against this grid. A 2 x 3
    // text therefore also fits a 3 x 2 grid.
    if (decoded.length() != expected)
    {
        AssertFailed("decoded_string.length() == offset + mWidth * mHeight * sizeof( Tile )", __LINE__, __FILE__);
        LogMessage(LOG_WARNING, LOG_GENERAL, "Tile grid text refused: %zu bytes decoded, a %ux%u grid needs %llu",
                   decoded.length(), mWidth, mHeight, static_cast<unsigned long long>(expected));
        return false;
    }
    // The first write to the cells, after the last check. A grid without cells has nothing to copy
    // and still returns true.
    if (expected > kStringHeader)
        std::memcpy(mTiles, decoded.data() + kStringHeader, expected - kStringHeader);
    return true;
}
