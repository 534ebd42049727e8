#pragma once

// A grid over the ground plane (x, z) filing world entities by cell, so the
// entities near a point are found without looking at the others.

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class Entity;

struct SpatialCell
{
    int32_t mX;
    int32_t mZ;
    std::vector<Entity*> mEntities; // no order guaranteed
};

class SpatialPartition
{
public:
    static constexpr float kDefaultCellSize = 16.0f;

    explicit SpatialPartition(float cellSize = kDefaultCellSize) : mCellSize(cellSize) {}
    SpatialPartition(const SpatialPartition&) = delete;
    SpatialPartition& operator=(const SpatialPartition&) = delete;

    // The cell index of a coordinate: truncated toward zero, so cell 0 spans
    // (-size, size). Out-of-range and non-finite coordinates are clamped.
    int32_t CellIndex(float v) const;

    // Files the entity in the cell of (x, z).
    void Update(Entity* entity, float x, float z);
    // Unfiles the entity; nothing when it is not filed.
    void Remove(Entity* entity);
    bool Contains(const Entity* entity) const { return mCellOf.count(const_cast<Entity*>(entity)) != 0; }

    // Gives the visitor every filed entity of the cells overlapping the square
    // [x - h, x + h] x [z - h, z + h], cells by x then z; each cell's entities
    // are copied before they are visited, so the visitor may move entities.
    // A visitor answering false ends the walk. Work grows with the cells that
    // exist in the square, never with its empty area.
    void ForEachInSquare(float x, float z, float halfSize, const std::function<bool(Entity*)>& visitor) const;

    size_t GetCellCount() const { return mCells.size(); }
    size_t GetEntityCount() const { return mCellOf.size(); }
    // Cells visited by the last ForEachInSquare (for measuring work).
    size_t GetLastVisitedCells() const { return mLastVisitedCells; }

private:
    struct CellKey
    {
        int32_t mX;
        int32_t mZ;
    };
    std::vector<SpatialCell>::const_iterator LowerBound(int32_t x, int32_t z) const;
    std::vector<SpatialCell>::iterator LowerBound(int32_t x, int32_t z);

    std::vector<SpatialCell> mCells; // sorted by x, then z
    std::unordered_map<Entity*, CellKey> mCellOf;
    float mCellSize;
    mutable size_t mLastVisitedCells = 0;
    // ForEachInSquare's copy buffers, one per level of nested walks.
    mutable std::deque<std::vector<Entity*>> mScratch;
    mutable size_t mScratchDepth = 0;
};
