#pragma once

// The cliffs under the world's edge: where a tile meets the impassable face
// type, a vertical face drops from the ground (y 0) to y -8, textured with a
// region of the underground layer's mask atlas. Faces are kept per chunk of
// 16 x 16 tiles, so drawing culls whole chunks. Main thread only.

#include "maplib/tilegrid.h"
#include "mathlib/aabb.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <map>
#include <vector>

class MapLayerSource;
class TerrainDevice;

struct UndergroundCell
{
    AABB mBounds;
    // By the low byte of a layer handle, the cell's faces of that layer.
    std::map<uint8_t, ResourceHandle> mVertexBuffers;
    std::map<uint8_t, ResourceHandle> mSecondVertexBuffers;
};

namespace underground
{
constexpr uint32_t kChunkTiles = 16;
constexpr float kTileSize = 4.0f;
constexpr float kTop = 0.0f;
constexpr float kBottom = -8.0f;
// At most four faces of six vertices a tile.
constexpr uint32_t kMaxChunkVertices = kChunkTiles * kChunkTiles * 24;

// Appends to out the faces of chunk (cx, cy) of the grid against face type f,
// with texture regions from the shapes of a mask atlas; the vertex count
// written. No shapes build no faces.
uint32_t BuildChunkFaces(const TileGrid& grid, uint32_t cx, uint32_t cy, uint8_t faceType,
                         const std::vector<std::vector<MaskAtlasRegion>>& shapes, GroundVertex* out);

// Builds the cells of every chunk with faces and appends them, in chunk
// order, to cells. The face type is impassableType, or the layer's own tile
// type when that is 255. A layer whose atlas has no shapes builds no faces
// and is logged once.
void BuildCells(const TileGrid& grid, uint8_t impassableType, const std::vector<ResourceHandle>& layers,
                const MapLayerSource& source, TerrainDevice& device, std::vector<UndergroundCell>& cells);

// Releases every buffer of the cells and empties the list.
void ReleaseCells(TerrainDevice& device, std::vector<UndergroundCell>& cells);
} // namespace underground
