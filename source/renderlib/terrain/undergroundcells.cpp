/*
 * Turns the tile grid into static vertex buffers of cliff faces, grouped by chunk. BuildCells
 * walks the chunks and, within each, the listed layers; BuildChunkFaces writes one layer's
 * triangles into a shared scratch array, which is uploaded before the next layer overwrites it. A
 * cell is added only once a layer yields vertices, so chunks without faces leave no entry. The
 * cells then hold the only handles to their buffers, so ReleaseCells has to run on them before
 * they are discarded.
 */
#include "renderlib/terrain/undergroundcells.h"

#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/terraindevice.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <set>

namespace underground
{
namespace
{
struct FaceCorner
{
    // 0 the low x or z of the tile, 1 the high one; top or bottom; whether
    // u sits at the face's high end.
    uint8_t x, z;
    bool top;
};

// Per face (right, left, above, below), its six corners in drawing order.
constexpr FaceCorner kFaces[4][6] = {
    {{1, 0, true}, {1, 1, true}, {1, 1, false}, {1, 0, true}, {1, 1, false}, {1, 0, false}},
    {{0, 1, false}, {0, 1, true}, {0, 0, true}, {0, 0, false}, {0, 1, false}, {0, 0, true}},
    {{0, 0, true}, {1, 0, true}, {1, 0, false}, {0, 0, true}, {1, 0, false}, {0, 0, false}},
    {{1, 1, false}, {1, 1, true}, {0, 1, true}, {0, 1, false}, {1, 1, false}, {0, 1, true}},
};
// Indexed by face like kFaces, so both tables must keep the same order. Face 2, for instance,
// looks at the tile at y - 1, and its corners all have z 0, the edge shared with that tile.
constexpr int32_t kNeighbourDX[4] = {1, -1, 0, 0};
constexpr int32_t kNeighbourDY[4] = {0, 0, -1, 1};
} // namespace

// Writing starts at out[0] on every call, and out must have room for 24 vertices per tile, 6144
// for a full chunk.
uint32_t BuildChunkFaces(const TileGrid& grid, uint32_t cx, uint32_t cy, uint8_t faceType,
                         const std::vector<std::vector<MaskAtlasRegion>>& shapes, GroundVertex* out)
{
    if (shapes.empty())
        return 0;
    const Vector2 c = grid.LowCorner();
    // Clips the last chunk to the grid: with 40 tiles across, chunk 2 covers tiles 32 to 39
    // instead of running on to 47.
    const uint32_t xEnd = std::min(grid.Width(), (cx + 1) * kChunkTiles);
    const uint32_t yEnd = std::min(grid.Height(), (cy + 1) * kChunkTiles);
    uint32_t count = 0;
    for (uint32_t y = cy * kChunkTiles; y < yEnd; ++y)
    {
        for (uint32_t x = cx * kChunkTiles; x < xEnd; ++x)
        {
            const Tile& tile = *grid.At(x, y);
            // Faces belong to the tile beside the face type, never to the face type itself, so a
            // shared edge gets one face and not two.
            if (tile.mType == faceType || tile.mType == Tile::kBare)
                continue;
            // The modulo keeps any variant within the list: with three shapes, variant 5 uses
            // shape 2.
            const std::vector<MaskAtlasRegion>& regions = shapes[(tile.mData & Tile::kVariantMask) % shapes.size()];
            if (regions.empty())
                continue;
            const MaskAtlasRegion& r = regions.front();
            const float x0 = c.x + kTileSize * static_cast<float>(x), x1 = x0 + kTileSize;
            const float z0 = c.y + kTileSize * static_cast<float>(y), z1 = z0 + kTileSize;
            for (int face = 0; face < 4; ++face)
            {
                // Signed, because the left neighbour of tile 0 is -1; TypeAt is therefore also
                // asked about positions off the grid.
                const int32_t nx = static_cast<int32_t>(x) + kNeighbourDX[face];
                const int32_t ny = static_cast<int32_t>(y) + kNeighbourDY[face];
                if (grid.TypeAt(nx, ny) != faceType)
                    continue;
                // u runs along z on the right and left faces, along x on the others.
                const bool alongZ = face < 2;
                for (const FaceCorner& k : kFaces[face])
                {
                    GroundVertex& v = out[count++];
                    v.x = k.x ? x1 : x0;
                    v.y = k.top ? kTop : kBottom;
                    v.z = k.z ? z1 : z0;
                    v.u0 = (alongZ ? k.z : k.x) ? r.u2 : r.u1;
                    v.v0 = k.top ? r.v2 : r.v1;
                    v.u1 = v.v1 = 0.0f;
                }
            }
        }
    }
    return count;
}

void BuildCells(const TileGrid& grid, uint8_t impassableType, const std::vector<ResourceHandle>& layers,
                const MapLayerSource& source, TerrainDevice& device, std::vector<UndergroundCell>& cells)
{
    // Rounds up so that a partial chunk at the edge is built too: 40 tiles give (40 + 15) / 16 = 3
    // chunks.
    const uint32_t chunksX = (grid.Width() + kChunkTiles - 1) / kChunkTiles;
    const uint32_t chunksY = (grid.Height() + kChunkTiles - 1) / kChunkTiles;
    if (chunksX == 0 || chunksY == 0)
        return;
    std::vector<GroundVertex> scratch(kMaxChunkVertices);
    std::set<const MapLayerRenderData*> warned;
    const Vector2 c = grid.LowCorner();
    const float span = kTileSize * kChunkTiles;
    for (uint32_t cy = 0; cy < chunksY; ++cy)
    {
        for (uint32_t cx = 0; cx < chunksX; ++cx)
        {
            // Points into the cells vector, which stays valid because at most one cell is appended
            // per chunk and the pointer starts afresh with the next.
            UndergroundCell* cell = nullptr;
            for (ResourceHandle handle : layers)
            {
                const MapLayerRenderData* layer = source.GetLayer(handle);
                if (!layer)
                    continue;
                if (layer->GetShapes().empty())
                {
                    // The set lives for the whole call, so a layer is reported once and not again
                    // for every chunk.
                    if (warned.insert(layer).second)
                        LogMessage(LOG_WARNING, LOG_RENDER,
                                   "Underground: layer %u has no mask shapes; it builds no cliff faces", handle);
                    continue;
                }
                const uint8_t faceType = impassableType == Tile::kNone ? layer->GetTileType() : impassableType;
                const uint32_t count = BuildChunkFaces(grid, cx, cy, faceType, layer->GetShapes(), scratch.data());
                if (count == 0)
                    continue;
                if (!cell)
                {
                    cells.emplace_back();
                    cell = &cells.back();
                    // The faces hang from the ground down to the bottom.
                    cell->mBounds.min = Vector3(c.x + span * cx - 2.0f, kBottom, c.y + span * cy - 2.0f);
                    // A chunk is 64 units wide, so chunk 1 spans c.x + 62 to c.x + 130, two units
                    // past its faces on each side.
                    cell->mBounds.max = Vector3(c.x + span * (cx + 1) + 2.0f, kTop, c.y + span * (cy + 1) + 2.0f);
                }
                // Handles 0x0103 and 0x0203 both give key 3 and share one slot.
                const uint8_t key = static_cast<uint8_t>(handle & 0xFF);
                // Two listed handles of the same low byte: the later layer's faces win.
                auto [slot, added] = cell->mVertexBuffers.try_emplace(key, INVALID_RESOURCE_HANDLE);
                // The slot holds the only handle to the earlier buffer, so it is released before
                // being overwritten.
                if (!added && slot->second != INVALID_RESOURCE_HANDLE)
                    device.ReleaseVertexBuffer(slot->second);
                // A failed creation leaves the invalid handle in the slot, which the release code
                // skips.
                slot->second = device.CreateVertexBuffer(count, sizeof(GroundVertex), scratch.data());
            }
        }
    }
}

void ReleaseCells(TerrainDevice& device, std::vector<UndergroundCell>& cells)
{
    for (UndergroundCell& cell : cells)
    {
        // Each filled slot is released once, so no buffer may be listed in two slots.
        for (auto* buffers : {&cell.mVertexBuffers, &cell.mSecondVertexBuffers})
            for (const auto& [key, handle] : *buffers)
                if (handle != INVALID_RESOURCE_HANDLE)
                    device.ReleaseVertexBuffer(handle);
    }
    cells.clear();
}
} // namespace underground
