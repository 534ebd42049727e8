/*
 * Reads waterfall meshes from a memory block: a 16-byte header with the mesh count and table
 * offset, then 16-byte entries with a vertex count and vertex offset, all offsets from the block's
 * start. Vertices are not copied; the meshes point into the block, which must outlive them.
 */
#include "renderlib/terrain/waterfallmeshes.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <cstring>

namespace
{
// Tested with >=, so the two highest 64-bit values both mean no offset.
constexpr uint64_t kNone = ~uint64_t(0) - 1;

// Assembles the bytes lowest first, independent of the machine's byte order and of alignment.
uint64_t ReadU64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k)
        value |= uint64_t(at[k]) << (8 * k);
    return value;
}

// Whether [offset, offset + length) lies inside size bytes, without overflow.
bool Inside(uint64_t offset, uint64_t length, uint64_t size)
{
    // With size 100 and offset 90, a length of 20 fails against the 10 bytes left.
    return offset <= size && length <= size - offset;
}

bool Refuse(const char* why, uint64_t size)
{
    LogMessage(LOG_ERROR, LOG_RENDER, "Waterfall meshes refused (%llu bytes): %s; no waterfalls are drawn",
               static_cast<unsigned long long>(size), why);
    return false;
}
} // namespace

bool WaterfallMeshes::Read(const uint8_t* data, uint64_t size)
{
    mMeshes.clear();
    if (!data || size < 16)
        return Refuse("the header is cut short", size);
    const int64_t count = static_cast<int64_t>(ReadU64(data));
    const uint64_t table = ReadU64(data + 8);
    if (count <= 0)
        return true;
    if (count > kMaxMeshes)
        return Refuse("too many meshes", size);
    if (table >= kNone)
    {
        AssertFailed("(Mesh*)mMeshes", __LINE__, __FILE__);
        return Refuse("there is no mesh table", size);
    }
    if (!Inside(table, uint64_t(count) * 16, size))
        return Refuse("the mesh table lies outside the file", size);
    // Filled locally, so a refusal midway leaves mMeshes empty, not half read.
    std::vector<WaterfallMesh> meshes(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = data + table + uint64_t(i) * 16;
        const int64_t vertices = static_cast<int64_t>(ReadU64(entry));
        const uint64_t offset = ReadU64(entry + 8);
        // An empty mesh keeps its default entry, so later meshes keep their table index.
        if (vertices <= 0)
            continue;
        if (vertices > kMaxVertices)
            return Refuse("a mesh has too many vertices", size);
        if (offset >= kNone || !Inside(offset, uint64_t(vertices) * kVertexBytes, size))
            return Refuse("a mesh's vertices lie outside the file", size);
        meshes[size_t(i)].mNumVertices = static_cast<uint32_t>(vertices);
        meshes[size_t(i)].mVertices = data + offset;
    }
    mMeshes = std::move(meshes);
    return true;
}
