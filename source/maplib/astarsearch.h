#pragma once

// The one time-sliced A* engine, generic over its search domain. The path
// finder drives it over the map's tiles and cells on the main thread; the map
// generator drives it over its graph of areas on the generation thread. It
// keeps no state outside its object, so searches on different threads never
// meet.
//
// A domain provides:
//   using Key = ...;                         // equality-comparable, std::hash-able
//   Key StartKey() const;
//   Key GoalKey() const;
//   float Heuristic(const Key& key) const;
//   void GetNeighbours(const Key& key, std::vector<AStarNeighbour<Key>>& out) const;  // appends
//
// One iteration takes the open node of lowest f = g + h (summed in double)
// off the open list and expands it; the iteration that takes the goal ends
// the search and is not counted. An open node reached more cheaply is
// updated in place, never duplicated. The open list is an indexed binary heap
// with decrease-key, the closed and open keys are found through one hash of
// node indices, and nodes come from a pool in this object (on the engine's
// allocator, through the global operator new). Nodes with equal f leave in
// no particular order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

template <typename Key>
struct AStarNeighbour
{
    float mCost;
    Key mKey;
};

enum AStarState : int32_t
{
    ASTAR_SEARCHING = 0,
    ASTAR_FOUND = 1,
    ASTAR_FAILED = 2,
};

template <typename Domain>
class AStarSearch
{
public:
    using Key = typename Domain::Key;

    AStarSearch() = default;
    virtual ~AStarSearch() = default;
    AStarSearch(const AStarSearch&) = delete;
    AStarSearch& operator=(const AStarSearch&) = delete;

    // Frees every node, searches again from the domain's start key (which
    // must outlive the search).
    void Start(const Domain& domain)
    {
        Clear();
        mResult.clear();
        mState = ASTAR_SEARCHING;
        mDomain = &domain;
        const Key start = domain.StartKey();
        const uint32_t index = NewNode(kNoParent, start, 0.0f, domain.Heuristic(start));
        HashInsert(index);
        HeapPush(index);
    }

    // Runs at most budget iterations; answers how many completed. Nothing
    // runs (0) when the search has ended, has not started, or the budget is 0.
    uint32_t Step(uint32_t budget)
    {
        if (mState != ASTAR_SEARCHING || budget == 0 || mDomain == nullptr)
            return 0;
        // A search that runs grows past a handful of nodes; one that only
        // waits keeps its start node alone.
        if (mNodes.capacity() < kRunningCapacity)
        {
            mNodes.reserve(kRunningCapacity);
            mHeap.reserve(kRunningCapacity);
            mNeighbours.reserve(32);
            Rehash(2 * kRunningCapacity);
        }
        const Key goal = mDomain->GoalKey();
        uint32_t done = 0;
        for (;;)
        {
            if (mHeap.empty())
            {
                mState = ASTAR_FAILED;
                return done;
            }
            const uint32_t current = HeapPop();
            mNodes[current].mHeapSlot = kClosed;
            if (mNodes[current].mKey == goal)
            {
                mState = ASTAR_FOUND;
                mResult.clear();
                for (uint32_t n = current; n != kNoParent; n = mNodes[n].mParent)
                    mResult.push_back(mNodes[n].mKey);
                Clear();
                return done;
            }
            Expand(current);
            if (++done >= budget)
                return done;
        }
    }

    // Frees every node and empties both lists; the result stays.
    void Clear()
    {
        std::vector<Node>().swap(mNodes);
        std::vector<uint32_t>().swap(mHeap);
        std::vector<uint32_t>().swap(mSlots);
        std::vector<AStarNeighbour<Key>>().swap(mNeighbours);
        mSlotMask = 0;
    }

    int32_t GetState() const { return mState; }
    // Goal first, back to the start; filled when the goal is reached.
    const std::vector<Key>& GetResult() const { return mResult; }
    // Nodes on the open list and nodes made so far (open and closed).
    size_t GetOpenCount() const { return mHeap.size(); }
    size_t GetNodeCount() const { return mNodes.size(); }

private:
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
    static constexpr uint32_t kClosed = 0xFFFFFFFFu;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
    static constexpr size_t kRunningCapacity = 256;

    struct Node
    {
        Key mKey;
        uint32_t mParent;
        uint32_t mHeapSlot; // its place in the heap, kClosed once taken off
        float mG;
        float mH;
        double F() const { return static_cast<double>(mG) + static_cast<double>(mH); }
    };

    uint32_t NewNode(uint32_t parent, const Key& key, float g, float h)
    {
        mNodes.push_back(Node{key, parent, kClosed, g, h});
        return static_cast<uint32_t>(mNodes.size() - 1);
    }

    void Expand(uint32_t current)
    {
        mNeighbours.clear();
        const Key key = mNodes[current].mKey;
        mDomain->GetNeighbours(key, mNeighbours);
        for (const AStarNeighbour<Key>& n : mNeighbours)
        {
            if (n.mKey == key)
                continue;
            const float g = n.mCost + mNodes[current].mG;
            const uint32_t found = HashFind(n.mKey);
            if (found == kEmptySlot)
            {
                const uint32_t index = NewNode(current, n.mKey, g, mDomain->Heuristic(n.mKey));
                HashInsert(index);
                HeapPush(index);
            }
            else if (mNodes[found].mHeapSlot != kClosed && mNodes[found].mG > g)
            {
                mNodes[found].mParent = current;
                mNodes[found].mG = g;
                SiftUp(mNodes[found].mHeapSlot);
            }
        }
    }

    // Heap of node indices, lowest f at the top.
    bool Less(uint32_t a, uint32_t b) const { return mNodes[a].F() < mNodes[b].F(); }

    void Place(size_t slot, uint32_t node)
    {
        mHeap[slot] = node;
        mNodes[node].mHeapSlot = static_cast<uint32_t>(slot);
    }

    void HeapPush(uint32_t node)
    {
        mHeap.push_back(node);
        mNodes[node].mHeapSlot = static_cast<uint32_t>(mHeap.size() - 1);
        SiftUp(mHeap.size() - 1);
    }

    uint32_t HeapPop()
    {
        const uint32_t top = mHeap.front();
        const uint32_t last = mHeap.back();
        mHeap.pop_back();
        if (!mHeap.empty())
        {
            Place(0, last);
            SiftDown(0);
        }
        return top;
    }

    void SiftUp(size_t slot)
    {
        const uint32_t node = mHeap[slot];
        while (slot > 0)
        {
            const size_t parent = (slot - 1) / 2;
            if (!Less(node, mHeap[parent]))
                break;
            Place(slot, mHeap[parent]);
            slot = parent;
        }
        Place(slot, node);
    }

    void SiftDown(size_t slot)
    {
        const uint32_t node = mHeap[slot];
        const size_t count = mHeap.size();
        for (;;)
        {
            size_t child = 2 * slot + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Less(mHeap[child + 1], mHeap[child]))
                ++child;
            if (!Less(mHeap[child], node))
                break;
            Place(slot, mHeap[child]);
            slot = child;
        }
        Place(slot, node);
    }

    // Open addressing over node indices, linear probing, at most half full.
    static size_t Mix(const Key& key)
    {
        uint64_t h = static_cast<uint64_t>(std::hash<Key>()(key));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }

    uint32_t HashFind(const Key& key) const
    {
        if (mSlots.empty())
            return kEmptySlot;
        for (size_t i = Mix(key) & mSlotMask;; i = (i + 1) & mSlotMask)
        {
            const uint32_t node = mSlots[i];
            if (node == kEmptySlot || mNodes[node].mKey == key)
                return node;
        }
    }

    void HashInsert(uint32_t node)
    {
        if ((mNodes.size()) * 2 > mSlots.size())
            Rehash(mSlots.empty() ? 16 : mSlots.size() * 2);
        size_t i = Mix(mNodes[node].mKey) & mSlotMask;
        while (mSlots[i] != kEmptySlot)
            i = (i + 1) & mSlotMask;
        mSlots[i] = node;
    }

    void Rehash(size_t size)
    {
        std::vector<uint32_t> slots(size, kEmptySlot);
        mSlotMask = size - 1;
        for (uint32_t node : mSlots)
        {
            if (node == kEmptySlot)
                continue;
            size_t i = Mix(mNodes[node].mKey) & mSlotMask;
            while (slots[i] != kEmptySlot)
                i = (i + 1) & mSlotMask;
            slots[i] = node;
        }
        mSlots.swap(slots);
    }

    int32_t mState = ASTAR_SEARCHING;
    const Domain* mDomain = nullptr;
    std::vector<Key> mResult;
    std::vector<Node> mNodes; // the pool; a node's index never changes
    std::vector<uint32_t> mHeap;
    std::vector<uint32_t> mSlots;
    size_t mSlotMask = 0;
    std::vector<AStarNeighbour<Key>> mNeighbours; // scratch of one expansion
};
