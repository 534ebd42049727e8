#pragma once

// One layer of the ground: the tiles of one type as a fill mesh, and the
// tiles around them as an edge mesh whose quads take one of 48 soft-edge
// shapes from a mask atlas, so the layer's texture bleeds over the layers
// below it. Meshes are kept per cell of 16 x 16 tiles, so a changed tile
// rebuilds only the cells around it and drawing can cull whole cells. Where
// the layer's water meets the world's impassable edge, the cell records
// waterfalls. Main thread only.

#include "maplib/tilegrid.h"
#include "mathlib/aabb.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/resourcemanager.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class TerrainDevice;

// The vertex of the ground meshes: position, the mask atlas coordinate and a
// second coordinate the layer builders leave zero.
struct GroundVertex
{
    float x, y, z;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(GroundVertex) == 28, "the ground's vertex description");

// Where a waterfall stands: its world position, its turn about the vertical
// axis in degrees, and its kind (0 a straight edge, 1 a corner; negative is
// no waterfall).
struct WaterfallRecord
{
    float x, y, z;
    float angle;
    int32_t kind;
    bool IsValid() const { return kind >= 0; }
    bool operator==(const WaterfallRecord& o) const
    {
        return x == o.x && y == o.y && z == o.z && angle == o.angle && kind == o.kind;
    }
};
static_assert(sizeof(WaterfallRecord) == 20, "waterfall records are 20 bytes");

// One region of the mask atlas.
struct MaskAtlasRegion
{
    float u1, v1, u2, v2;
};

// The layer order: by tile type, its 1-based place among the layers (0 when
// the type has no layer).
using MapLayerOrder = std::array<uint32_t, 256>;

struct MapLayerCell
{
    AABB mBounds;
    ResourceHandle mFillVB = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEdgeVB = INVALID_RESOURCE_HANDLE;
    uint32_t mFillVertices = 0;
    uint32_t mEdgeVertices = 0;
    std::vector<WaterfallRecord> mWaterfalls;
};

class MapLayerRenderData
{
public:
    static constexpr uint32_t kCellTiles = 16;
    static constexpr uint32_t kMaxShapes = 48;
    static constexpr uint32_t kCellVertices = kCellTiles * kCellTiles * 6;

    // A layer of a tile type drawn with two loaded textures and a mask atlas
    // held by the raw-file manager (both looked up by name). A missing name,
    // texture or atlas is logged and leaves the layer without it: its meshes
    // are still built from what it has.
    MapLayerRenderData(TerrainDevice& device, RawFileManager* files, uint8_t tileType, const char* maskAtlasFile,
                       const char* maskTexture, const char* noiseTexture, bool visitedAsOwn);
    ~MapLayerRenderData();
    MapLayerRenderData(const MapLayerRenderData&) = delete;
    MapLayerRenderData& operator=(const MapLayerRenderData&) = delete;

    // Replaces the shapes with those of a mask atlas text: elements named 1
    // to 16 give shapes 0 to 15, 18 to 49 shapes 16 to 47 (17 is skipped),
    // repeated names give variants. Broken text, bad elements and more than 48
    // elements are logged; every good element is kept.
    void ReadMaskAtlas(const char* xml);

    // Releases every cell and builds every cell of the grid. Without an
    // order, a type's place is the type itself.
    void Build(const TileGrid& grid, const MapLayerOrder* order);
    // Rebuilds the cell holding tile (x, y); a tile outside the grid is ignored.
    void RebuildCell(int32_t x, int32_t y, const TileGrid& grid, const MapLayerOrder* order);
    // The cell of (x, y) and, for a tile on a cell border, the cell across it
    // (never a diagonal one).
    void RebuildAround(int32_t x, int32_t y, const TileGrid& grid, const MapLayerOrder* order);
    // Releases every cell's buffers and forgets the cells.
    void ReleaseCells();

    // The quads of one cell, each list with room for kCellVertices: the fill
    // of the layer's own tiles, and the soft edges it casts on the tiles of
    // earlier layers. Tiles are visited row by row.
    void BuildTileQuads(const TileGrid& grid, const MapLayerOrder* order, uint32_t cx, uint32_t cy, GroundVertex* fill,
                        uint32_t& fillCount, GroundVertex* edge, uint32_t& edgeCount);
    // The waterfall records of one cell's own water tiles beside type 1.
    void CollectWaterfalls(const TileGrid& grid, uint32_t cx, uint32_t cy, std::vector<WaterfallRecord>& out) const;

    uint8_t GetTileType() const { return mTileType; }
    // Whether a tile whose second byte is 16 or more counts as the layer's
    // own (flooding's wet cells); its fill variant is then the low bits.
    void SetVisitedAsOwn(bool own) { mVisitedAsOwn = own; }
    bool IsVisitedAsOwn() const { return mVisitedAsOwn; }
    ResourceHandle GetMaskTexture() const { return mMaskTexture; }
    ResourceHandle GetNoiseTexture() const { return mNoiseTexture; }
    const std::vector<std::vector<MaskAtlasRegion>>& GetShapes() const { return mShapes; }
    const std::map<uint32_t, MapLayerCell>& GetCells() const { return mCells; }
    // The key of cell (cx, cy) in a grid of that width.
    static uint32_t CellKey(uint32_t cx, uint32_t cy, uint32_t gridWidth)
    {
        return cy * ((gridWidth + kCellTiles - 1) / kCellTiles) + cx;
    }

private:
    bool IsOwnTile(const Tile& tile) const
    {
        return tile.mType == mTileType || (mVisitedAsOwn && tile.mData >= Tile::kVisited);
    }
    uint32_t LayerIndex(uint8_t type, const MapLayerOrder* order) const { return order ? (*order)[type] : type; }
    // A region of a shape for a variant; null (logged once per layer) when
    // the shape has no region.
    const MaskAtlasRegion* Region(uint32_t shape, uint32_t variant)
    {
        const MaskAtlasRegion* region = mVariantRegions[shape][variant];
        return region ? region : MissingRegion(shape);
    }
    const MaskAtlasRegion* MissingRegion(uint32_t shape);
    void PrepareSpills(const MapLayerOrder* order);
    void BuildCell(uint32_t cx, uint32_t cy, const TileGrid& grid, const MapLayerOrder* order);
    void ReleaseCell(MapLayerCell& cell);

    TerrainDevice& mDevice;
    uint8_t mTileType;
    ResourceHandle mMaskTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mNoiseTexture = INVALID_RESOURCE_HANDLE;
    bool mVisitedAsOwn;
    bool mWarnedMissingShape = false;
    std::vector<std::vector<MaskAtlasRegion>> mShapes;
    // By shape and variant (0 to 15), its region (variant mod the shape's
    // regions), or null when the shape has none: filled with the shapes.
    const MaskAtlasRegion* mVariantRegions[kMaxShapes][16] = {};
    std::map<uint32_t, MapLayerCell> mCells;
    // By tile type, whether the edge mesh covers it, for the order last used.
    bool mSpills[256] = {};
    bool mSpillsReady = false;
    const MapLayerOrder* mSpillsOrder = nullptr;
    MapLayerOrder mSpillsOrderCopy{};
    // Scratch of one cell, kept between builds.
    std::vector<GroundVertex> mFillScratch, mEdgeScratch;
    std::vector<WaterfallRecord> mWaterfallScratch;
};
