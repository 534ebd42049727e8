#pragma once

// The transforms of one simulation whose placement was changed and whose
// matrices, scene node, cached entity position and spatial filing (and those
// of their subtrees) wait to be recomputed. A move only marks its transform
// and queues it once; the first read of any placement settles the whole
// queue, in the order of the first moves, and so do the simulation's passes
// and the frame's end before drawing. A settle may run scripts (sleep
// callbacks), which may move more transforms: they join the same settle.

#include <cstddef>
#include <cstdint>
#include <vector>

class ITransform;

class PlacementQueue
{
public:
    bool IsEmpty() const { return mNext == mPending.size(); }
    // Inside SettleAll: a read then settles only what it reads.
    bool IsSettling() const { return mSettling; }
    // Queues the transform; answers its slot, for Forget.
    uint32_t Add(ITransform* transform)
    {
        mPending.push_back(transform);
        return static_cast<uint32_t>(mPending.size() - 1);
    }
    // A queued transform about to be destroyed.
    void Forget(uint32_t slot)
    {
        if (slot < mPending.size())
            mPending[slot] = nullptr;
    }
    // Settles every queued transform; nothing when a settle is running.
    void SettleAll();

private:
    std::vector<ITransform*> mPending;
    size_t mNext = 0;
    bool mSettling = false;
};
