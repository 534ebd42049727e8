/*
 * Turns the tiles of one ground type into vertex buffers and waterfall records, cell by cell. The
 * constructor finds the textures and passes the atlas text to ReadMaskAtlas, which fills the table
 * of regions that give the quads their mask coordinates. Build and the rebuild calls end in
 * BuildCell, which gathers quads and waterfalls in scratch lists, releases the cell's old buffers
 * and creates new ones. Reading another atlas leaves built cells as they are, so they keep their
 * old coordinates until rebuilt. The spill table and scratch lists are shared, so cells are built
 * one at a time.
 */
#include "renderlib/terrain/maplayerrenderdata.h"

#include "renderlib/terrain/terraindevice.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/xmlutil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// The failure texts of the four coordinates, by attribute.
struct Coordinate
{
    const char* name;
    const char* failure;
};
constexpr Coordinate kCoordinates[4] = {
    {"u1", "( XMLhelper::GetAttrFloat(element, \"u1\", elem.mUV1.x) ) == ( true )"},
    {"v1", "( XMLhelper::GetAttrFloat(element, \"v1\", elem.mUV1.y) ) == ( true )"},
    {"u2", "( XMLhelper::GetAttrFloat(element, \"u2\", elem.mUV2.x) ) == ( true )"},
    {"v2", "( XMLhelper::GetAttrFloat(element, \"v2\", elem.mUV2.y) ) == ( true )"},
};

// A coordinate attribute: a finite number and nothing else, so a value that
// is no number is as bad as a missing one.
bool ReadCoordinate(const rapidxml::xml_node<>* element, const char* name, float& value)
{
    std::string text;
    if (!GetXmlAttributeString(element, name, text))
        return false;
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // strtof turns a value too large for a float, such as 1e99, into infinity and also reads the
    // word nan, so the finite test is needed besides the check that the whole text was used.
    return end != text.c_str() && end && *end == '\0' && std::isfinite(value);
}

void Fail(const char* text)
{
    AssertFailed(text, __LINE__, __FILE__);
}

// The six vertices of the flat quad over one tile: u follows world z, v world x.
GroundVertex* EmitQuad(GroundVertex* out, float x0, float z0, float ts, const MaskAtlasRegion& r)
{
    // Both triangles share the diagonal from (x0, z0) to (x1, z1) and wind the same way. The
    // returned pointer lies six vertices on, which lets the caller chain quads and get the vertex
    // count from the pointer difference.
    const float x1 = x0 + ts, z1 = z0 + ts;
    *out++ = {x0, 0.0f, z0, r.u1, r.v1, 0.0f, 0.0f};
    *out++ = {x1, 0.0f, z0, r.u1, r.v2, 0.0f, 0.0f};
    *out++ = {x1, 0.0f, z1, r.u2, r.v2, 0.0f, 0.0f};
    *out++ = {x0, 0.0f, z0, r.u1, r.v1, 0.0f, 0.0f};
    *out++ = {x1, 0.0f, z1, r.u2, r.v2, 0.0f, 0.0f};
    *out++ = {x0, 0.0f, z1, r.u2, r.v1, 0.0f, 0.0f};
    return out;
}
} // namespace

MapLayerRenderData::MapLayerRenderData(TerrainDevice& device, RawFileManager* files, uint8_t tileType,
                                       const char* maskAtlasFile, const char* maskTexture, const char* noiseTexture,
                                       bool visitedAsOwn)
    : mDevice(device), mTileType(tileType), mVisitedAsOwn(visitedAsOwn)
{
    if (!maskTexture || !*maskTexture)
        Fail("mask_texture_filename");
    else if ((mMaskTexture = device.FindTexture(maskTexture)) == INVALID_RESOURCE_HANDLE)
        Fail("mMaskTexture != INVALID_RESOURCE_HANDLE");
    if (!noiseTexture || !*noiseTexture)
        Fail("noise_texture_filename");
    else if ((mNoiseTexture = device.FindTexture(noiseTexture)) == INVALID_RESOURCE_HANDLE)
        Fail("mNoiseTexture != INVALID_RESOURCE_HANDLE");
    if (!maskAtlasFile || !*maskAtlasFile)
    {
        Fail("mask_atlas_filename");
        return;
    }
    const ResourceHandle file_handle = files ? files->Find(maskAtlasFile) : INVALID_RESOURCE_HANDLE;
    if (file_handle == INVALID_RESOURCE_HANDLE)
    {
        Fail("file_handle != INVALID_RESOURCE_HANDLE");
        LogMessage(LOG_ERROR, LOG_RENDER, "Ground layer %d: mask atlas '%s' is not loaded", int(tileType),
                   maskAtlasFile);
        return;
    }
    // The data is read as text up to its terminating zero, so the file must be held with one.
    ReadMaskAtlas(files->GetResource(file_handle)->GetData());
}

MapLayerRenderData::~MapLayerRenderData()
{
    ReleaseCells();
}

void MapLayerRenderData::ReadMaskAtlas(const char* xml)
{
    // Everything is reset before the first early return, so a null or broken text leaves a layer
    // with no shapes rather than pointers into the cleared lists.
    mShapes.clear();
    for (auto& variants : mVariantRegions)
        for (const MaskAtlasRegion*& region : variants)
            region = nullptr;
    mWarnedMissingShape = false;
    if (!xml)
    {
        Fail("xml_data");
        return;
    }
    // The parser works in place, on a copy.
    std::vector<char> text(xml, xml + std::strlen(xml) + 1);
    rapidxml::xml_document<> doc;
    if (!ParseXmlText(doc, text.data()))
        return;
    const rapidxml::xml_node<>* atlas = doc.first_node("Atlas");
    if (!atlas)
        return;
    std::string textureName;
    GetXmlAttributeString(atlas->first_node("Texture"), "filename", textureName);
    const rapidxml::xml_node<>* elements = atlas->first_node("Elements");
    if (!elements)
        return;
    size_t count = 0;
    for (auto* e = elements->first_node("Element"); e; e = e->next_sibling("Element"))
        ++count;
    if (count > kMaxShapes)
        Fail("size <= MaxNumElements");
    // The number of elements, not the highest name, sets how many shapes there are. With three
    // elements, one named 5 would give index 4 and be refused below. The cap keeps every shape
    // index inside mVariantRegions.
    mShapes.resize(std::min<size_t>(count, kMaxShapes));
    for (auto* element = elements->first_node("Element"); element; element = element->next_sibling("Element"))
    {
        std::string name;
        if (!GetXmlAttributeString(element, "name", name))
        {
            Fail("( XMLhelper::GetAttrString(element, \"name\", name) ) == ( true )");
            continue;
        }
        // Names are whole numbers; anything else reads as 0, which names no shape.
        const long long n = std::strtoll(name.c_str(), nullptr, 10);
        if (n == 17)
            continue;
        // Names past the skipped 17 move down one further to keep the indices dense: 16 gives 15,
        // 18 gives 16 and 49 gives 47. A name read as 0 gives -1 and is refused.
        const long long idx = n <= 16 ? n - 1 : n - 2;
        if (idx < 0 || idx >= static_cast<long long>(mShapes.size()))
        {
            Fail("idx < mFreeIndex");
            continue;
        }
        float uv[4];
        bool good = true;
        for (int k = 0; k < 4 && good; ++k)
        {
            good = ReadCoordinate(element, kCoordinates[k].name, uv[k]);
            if (!good)
                Fail(kCoordinates[k].failure);
        }
        if (good)
            mShapes[static_cast<size_t>(idx)].push_back({uv[0], uv[1], uv[2], uv[3]});
    }
    // The pointers are taken only after all regions are in, because a push_back could move a
    // list's storage and leave them dangling. A shape with three regions serves variant 4 with
    // region 1, as 4 mod 3 is 1. Empty shapes keep their null entries.
    for (size_t shape = 0; shape < mShapes.size(); ++shape)
        for (uint32_t variant = 0; variant < 16 && !mShapes[shape].empty(); ++variant)
            mVariantRegions[shape][variant] = &mShapes[shape][variant % mShapes[shape].size()];
}

const MaskAtlasRegion* MapLayerRenderData::MissingRegion(uint32_t shape)
{
    // An atlas short of a shape draws no quad there instead of dividing by
    // an empty list.
    if (!mWarnedMissingShape)
    {
        mWarnedMissingShape = true;
        LogMessage(LOG_ERROR, LOG_RENDER,
                   "Ground layer %d: the mask atlas has no region for shape %u; tiles needing it get no quad",
                   int(mTileType), shape);
    }
    return nullptr;
}

// Each tile adds at most one quad to each list, so 16 x 16 x 6 = 1536 vertices is the most either
// can receive. The counts are written only at the end, from how far the pointers moved.
void MapLayerRenderData::BuildTileQuads(const TileGrid& grid, const MapLayerOrder* order, uint32_t cx, uint32_t cy,
                                        GroundVertex* fill, uint32_t& fillCount, GroundVertex* edge,
                                        uint32_t& edgeCount)
{
    GroundVertex* const fillStart = fill;
    GroundVertex* const edgeStart = edge;
    const Vector2 corner = grid.LowCorner();
    const float ts = grid.mTileSize;
    const uint32_t w = grid.Width(), h = grid.Height();
    const uint32_t x0 = cx * kCellTiles, y0 = cy * kCellTiles;
    const uint32_t x1 = std::min(x0 + kCellTiles, w), y1 = std::min(y0 + kCellTiles, h);
    PrepareSpills(order);
    const bool* spills = mSpills;
    const uint8_t own = mTileType;
    const Tile* cells = grid.Data();
    for (uint32_t y = y0; y < y1; ++y)
    {
        const float z = corner.y + float(y) * ts;
        for (uint32_t x = x0; x < x1; ++x)
        {
            const Tile* at = &cells[y * w + x];
            const Tile& tile = *at;
            if (tile.mType == Tile::kBare)
                continue;
            const uint32_t variant = tile.mData & Tile::kVariantMask;
            const float px = corner.x + float(x) * ts;
            // Fill and edge are not exclusive. A visited tile of another type counts as own when
            // mVisitedAsOwn is set and gets a fill, and it can still receive an edge below,
            // because mSpills goes by its type alone.
            if (IsOwnTile(tile))
            {
                if (const MaskAtlasRegion* region = Region(0, variant))
                    fill = EmitQuad(fill, px, z, ts, *region);
            }
            if (!spills[tile.mType])
                continue;
            uint32_t mask;
            if (x > 0 && y > 0 && x + 1 < w && y + 1 < h)
            {
                // Away from the grid's edge the neighbours are read directly.
                const Tile* up = at - w;
                const Tile* down = at + w;
                // Bits 0 to 3 are the sides up, right, down and left, and bits 4 to 7 the corners
                // up-right, down-right, down-left and up-left. Own tiles above and to the right
                // give 1 + 2 = 3. GetNeighbourMask must use the same bit order, since both results
                // index the same table.
                mask = uint32_t(up[0].mType == own) | uint32_t(at[1].mType == own) << 1 |
                       uint32_t(down[0].mType == own) << 2 | uint32_t(at[-1].mType == own) << 3 |
                       uint32_t(up[1].mType == own) << 4 | uint32_t(down[1].mType == own) << 5 |
                       uint32_t(down[-1].mType == own) << 6 | uint32_t(up[-1].mType == own) << 7;
            }
            else
                mask = grid.GetNeighbourMask(own, int32_t(x), int32_t(y));
            const uint32_t shape = TileEdgeTable[mask];
            if (shape == 0)
                continue;
            if (const MaskAtlasRegion* region = Region(shape, variant))
                edge = EmitQuad(edge, px, z, ts, *region);
        }
    }
    fillCount = static_cast<uint32_t>(fill - fillStart);
    edgeCount = static_cast<uint32_t>(edge - edgeStart);
}

void MapLayerRenderData::CollectWaterfalls(const TileGrid& grid, uint32_t cx, uint32_t cy,
                                           std::vector<WaterfallRecord>& out) const
{
    // Only water of the layer's own falls: a layer of a dry type without
    // visited-as-own tiles has none to look for.
    if (!mVisitedAsOwn && !IsWaterTileType(mTileType))
        return;
    const uint32_t x0 = cx * kCellTiles, y0 = cy * kCellTiles;
    const uint32_t x1 = std::min(x0 + kCellTiles, grid.Width()), y1 = std::min(y0 + kCellTiles, grid.Height());
    for (uint32_t uy = y0; uy < y1; ++uy)
    {
        for (uint32_t ux = x0; ux < x1; ++ux)
        {
            const int32_t x = int32_t(ux), y = int32_t(uy);
            const Tile& tile = grid.Data()[uy * grid.Width() + ux];
            if (!IsOwnTile(tile) || !IsWaterTileType(tile.mType))
                continue;
            // Neighbour coordinates can be -1 or one past the grid at its border, so both tests go
            // through TypeAt with signed values instead of indexing the tiles.
            auto edge = [&](int32_t dx, int32_t dy) { return grid.TypeAt(x + dx, y + dy) == Tile::kImpassable; };
            auto water = [&](int32_t dx, int32_t dy) { return IsWaterTileType(grid.TypeAt(x + dx, y + dy)); };
            const Vector3 centre = grid.TileToPoint(x, y);
            auto add = [&](float angle, int32_t kind) { out.push_back({centre.x, -0.001f, centre.z, angle, kind}); };
            // The sides are tested independently, so one tile can add several records. The angle
            // grows by 90 degrees from +z through +x and -z to -x.
            if (edge(0, -1))
                add(180.0f, 0);
            if (edge(0, 1))
                add(0.0f, 0);
            if (edge(-1, 0))
                add(270.0f, 0);
            if (edge(1, 0))
                add(90.0f, 0);
            // A corner turns halfway between its two sides, here 225 between 180 and 270. It is
            // left out when either side tile is water, as the edge then runs on along that tile
            // and makes no corner here.
            if (edge(-1, -1) && !water(-1, 0) && !water(0, -1))
                add(225.0f, 1);
            if (edge(1, -1) && !water(1, 0) && !water(0, -1))
                add(135.0f, 1);
            if (edge(-1, 1) && !water(-1, 0) && !water(0, 1))
                add(315.0f, 1);
            if (edge(1, 1) && !water(1, 0) && !water(0, 1))
                add(45.0f, 1);
        }
    }
}

void MapLayerRenderData::ReleaseCell(MapLayerCell& cell)
{
    if (cell.mFillVB != INVALID_RESOURCE_HANDLE)
        mDevice.ReleaseVertexBuffer(cell.mFillVB);
    if (cell.mEdgeVB != INVALID_RESOURCE_HANDLE)
        mDevice.ReleaseVertexBuffer(cell.mEdgeVB);
    // Clearing the handles keeps a second release of the same cell from freeing a buffer twice,
    // and marks the buffers as absent if the rebuild then creates none.
    cell.mFillVB = cell.mEdgeVB = INVALID_RESOURCE_HANDLE;
}

void MapLayerRenderData::ReleaseCells()
{
    for (auto& entry : mCells)
        ReleaseCell(entry.second);
    mCells.clear();
}

// Comparing the contents as well as the pointer catches an order that was changed in place at the
// same address.
void MapLayerRenderData::PrepareSpills(const MapLayerOrder* order)
{
    // Which tile types this layer spills onto: those of earlier layers and
    // those with no layer, never its own nor the impassable one. Kept while the order is the same
    // one, so rebuilding a few cells does not redo it.
    if (mSpillsReady && mSpillsOrder == order && (!order || *order == mSpillsOrderCopy))
        return;
    const uint32_t layerIndex = LayerIndex(mTileType, order);
    // The test is strict, so a type never spills onto its own place. With no order, type 5 spills
    // onto lower types only. With one, types without a layer have place 0 and lie below each
    // placed layer, while a layer that has no place itself spills onto nothing.
    for (uint32_t t = 0; t < 256; ++t)
        mSpills[t] = layerIndex > LayerIndex(uint8_t(t), order);
    // The impassable ground is the drop the cliffs and the falls hang into:
    // edges laid over it would hide them, as no ground lies there to edge.
    mSpills[Tile::kImpassable] = false;
    mSpillsOrder = order;
    if (order)
        mSpillsOrderCopy = *order;
    mSpillsReady = true;
}

void MapLayerRenderData::BuildCell(uint32_t cx, uint32_t cy, const TileGrid& grid, const MapLayerOrder* order)
{
    mFillScratch.resize(kCellVertices);
    mEdgeScratch.resize(kCellVertices);
    mWaterfallScratch.clear();
    CollectWaterfalls(grid, cx, cy, mWaterfallScratch);
    uint32_t fill = 0, edge = 0;
    BuildTileQuads(grid, order, cx, cy, mFillScratch.data(), fill, mEdgeScratch.data(), edge);

    const uint32_t key = CellKey(cx, cy, grid.Width());
    auto existing = mCells.find(key);
    // The old buffers go before the empty check, so a cell whose tiles all changed type does not
    // keep drawing its former mesh.
    if (existing != mCells.end())
        ReleaseCell(existing->second);
    if (fill == 0 && edge == 0)
    {
        if (existing != mCells.end())
            mCells.erase(existing);
        return;
    }
    // A cell rebuilt in place keeps its map entry.
    MapLayerCell& cell = existing != mCells.end() ? existing->second : mCells[key];
    // The counts and records of the former build are cleared first because create leaves its
    // targets untouched for an empty mesh or a failed buffer.
    cell.mFillVertices = cell.mEdgeVertices = 0;
    cell.mWaterfalls.clear();
    const Vector2 corner = grid.LowCorner();
    const float ts = grid.mTileSize;
    // Not clipped at the grid's edge.
    cell.mBounds = AABB({corner.x + float(cx * kCellTiles) * ts, -1.0f, corner.y + float(cy * kCellTiles) * ts},
                        {corner.x + float(cx * kCellTiles + kCellTiles) * ts, 1.0f,
                         corner.y + float(cy * kCellTiles + kCellTiles) * ts});
    auto create = [&](uint32_t count, const GroundVertex* vertices, ResourceHandle& handle, uint32_t& stored) {
        if (count == 0)
            return;
        const ResourceHandle h = mDevice.CreateVertexBuffer(count, sizeof(GroundVertex), vertices);
        if (h == INVALID_RESOURCE_HANDLE)
        {
            Fail("h != INVALID_RESOURCE_HANDLE");
            return;
        }
        handle = h;
        stored = count;
    };
    create(fill, mFillScratch.data(), cell.mFillVB, cell.mFillVertices);
    create(edge, mEdgeScratch.data(), cell.mEdgeVB, cell.mEdgeVertices);
    for (const WaterfallRecord& record : mWaterfallScratch)
    {
        if (!record.IsValid())
        {
            Fail("waterfalls[i].IsValid()");
            continue;
        }
        if (std::find(cell.mWaterfalls.begin(), cell.mWaterfalls.end(), record) == cell.mWaterfalls.end())
            cell.mWaterfalls.push_back(record);
    }
}

void MapLayerRenderData::Build(const TileGrid& grid, const MapLayerOrder* order)
{
    // Old cells go first, since a grid of another width can give the same cell a different key.
    ReleaseCells();
    // Rounding up gives a partly filled last cell its own column: width 20 gives (20 + 15) / 16 =
    // 2.
    const uint32_t columns = (grid.Width() + kCellTiles - 1) / kCellTiles;
    const uint32_t rows = (grid.Height() + kCellTiles - 1) / kCellTiles;
    for (uint32_t cy = 0; cy < rows; ++cy)
        for (uint32_t cx = 0; cx < columns; ++cx)
            BuildCell(cx, cy, grid, order);
}

void MapLayerRenderData::RebuildCell(int32_t x, int32_t y, const TileGrid& grid, const MapLayerOrder* order)
{
    // The check must come before the casts, as a negative coordinate would become a huge unsigned
    // one.
    if (!grid.Contains(x, y))
        return;
    BuildCell(uint32_t(x) / kCellTiles, uint32_t(y) / kCellTiles, grid, order);
}

void MapLayerRenderData::RebuildAround(int32_t x, int32_t y, const TileGrid& grid, const MapLayerOrder* order)
{
    if (!grid.Contains(x, y))
        return;
    const int32_t w = int32_t(grid.Width()), h = int32_t(grid.Height()), n = int32_t(kCellTiles);
    // A changed tile also alters the edge masks of its neighbours, which may lie in the next cell.
    // Tile x = 16 starts cell 1, so the cell of x = 15 is rebuilt too; x = 31 ends it, so the cell
    // of x = 32 follows. Passing the neighbouring tile selects the neighbouring cell.
    RebuildCell(x, y, grid, order);
    if (x > 0 && x % n == 0)
        RebuildCell(x - 1, y, grid, order);
    if (x < w - 1 && x % n == n - 1)
        RebuildCell(x + 1, y, grid, order);
    if (y > 0 && y % n == 0)
        RebuildCell(x, y - 1, grid, order);
    if (y < h - 1 && y % n == n - 1)
        RebuildCell(x, y + 1, grid, order);
}
