#include "simlib/spatialpartition.h"

#include <algorithm>
#include <cmath>

namespace
{
bool CellLess(const SpatialCell& cell, const std::pair<int32_t, int32_t>& key)
{
    return cell.mX < key.first || (cell.mX == key.first && cell.mZ < key.second);
}
} // namespace

int32_t SpatialPartition::CellIndex(float v) const
{
    // Scripts can pass any radius or position; converting an out-of-range
    // float to an integer is undefined, so clamp first.
    const double cell = static_cast<double>(v) / static_cast<double>(mCellSize);
    if (std::isnan(cell))
        return 0;
    if (cell >= 2147483647.0)
        return INT32_MAX;
    if (cell <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(cell);
}

std::vector<SpatialCell>::const_iterator SpatialPartition::LowerBound(int32_t x, int32_t z) const
{
    return std::lower_bound(mCells.begin(), mCells.end(), std::make_pair(x, z), CellLess);
}

std::vector<SpatialCell>::iterator SpatialPartition::LowerBound(int32_t x, int32_t z)
{
    return std::lower_bound(mCells.begin(), mCells.end(), std::make_pair(x, z), CellLess);
}

void SpatialPartition::Update(Entity* entity, float x, float z)
{
    const CellKey key{CellIndex(x), CellIndex(z)};
    auto found = mCellOf.find(entity);
    if (found != mCellOf.end())
    {
        if (found->second.mX == key.mX && found->second.mZ == key.mZ)
            return;
        auto old = LowerBound(found->second.mX, found->second.mZ);
        auto& list = old->mEntities;
        list.erase(std::find(list.begin(), list.end(), entity));
    }
    auto it = LowerBound(key.mX, key.mZ);
    if (it == mCells.end() || it->mX != key.mX || it->mZ != key.mZ)
        it = mCells.insert(it, SpatialCell{key.mX, key.mZ, {}});
    it->mEntities.push_back(entity);
    mCellOf[entity] = key;
}

void SpatialPartition::Remove(Entity* entity)
{
    auto found = mCellOf.find(entity);
    if (found == mCellOf.end())
        return;
    auto cell = LowerBound(found->second.mX, found->second.mZ);
    auto& list = cell->mEntities;
    list.erase(std::find(list.begin(), list.end(), entity));
    mCellOf.erase(found);
}

void SpatialPartition::ForEachInSquare(float x, float z, float h, const std::function<bool(Entity*)>& visitor) const
{
    const int32_t lowX = CellIndex(x - h), highX = CellIndex(x + h);
    const int32_t lowZ = CellIndex(z - h), highZ = CellIndex(z + h);
    mLastVisitedCells = 0;
    if (lowX > highX || lowZ > highZ)
        return;
    // The copies go into a buffer kept between walks, one per nesting level
    // (a visitor may start a walk of its own), so a walk allocates nothing
    // once the buffers have grown.
    if (mScratch.size() == mScratchDepth)
        mScratch.emplace_back();
    std::vector<Entity*>& copy = mScratch[mScratchDepth];
    struct Nesting
    {
        size_t& depth;
        ~Nesting() { --depth; }
    } nesting{++mScratchDepth};
    // Walk the existing cells in (x, z) order, jumping over the gaps. The
    // visitor may add cells, so each step searches again by key.
    int64_t cx = lowX, cz = lowZ;
    while (cx <= highX)
    {
        auto it = LowerBound(static_cast<int32_t>(cx), static_cast<int32_t>(cz));
        if (it == mCells.end() || it->mX > highX)
            return;
        if (it->mX != cx)
        {
            cx = it->mX;
            cz = lowZ;
            continue;
        }
        if (it->mZ > highZ)
        {
            ++cx;
            cz = lowZ;
            continue;
        }
        ++mLastVisitedCells;
        copy.assign(it->mEntities.begin(), it->mEntities.end());
        for (Entity* entity : copy)
            if (!visitor(entity))
                return;
        cz = static_cast<int64_t>(it->mZ) + 1;
        if (cz > highZ)
        {
            ++cx;
            cz = lowZ;
        }
    }
}
