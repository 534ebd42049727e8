#pragma once

// The waterfall mesh file: an i64 mesh count and the u64 offset of a mesh
// table; per mesh an i64 vertex count and the u64 offset of its vertices
// (position and texture coordinate, 20 bytes each). Offsets count from the
// start of the file; 2^64 - 2 or more means none. Mesh i is the mesh of
// waterfall kind i (0 straight, 1 corner). The file is data that patches and
// mods can replace, so every count and offset is checked before use.

#include <cstdint>
#include <vector>

struct WaterfallMesh
{
    uint32_t mNumVertices = 0;
    // Into the file's bytes (unaligned): 20 bytes a vertex; null for none.
    const uint8_t* mVertices = nullptr;
};

struct WaterfallMeshes
{
    static constexpr uint32_t kVertexBytes = 20;
    // Ceilings of a sound file: two kinds are drawn, and a mesh of a few
    // hundred vertices is plenty.
    static constexpr int64_t kMaxMeshes = 16;
    static constexpr int64_t kMaxVertices = 65536;

    // Reads the file's table over its bytes (which must outlive the result).
    // A count of zero or less is a file with no meshes. False, logged, with no
    // meshes, when any header, table entry or vertex block lies outside the
    // bytes, a count is over its ceiling, or there is no table.
    bool Read(const uint8_t* data, uint64_t size);

    std::vector<WaterfallMesh> mMeshes;
};
