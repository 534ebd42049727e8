#pragma once

// A fixed-capacity table handing out small stable indexes for owned objects,
// each stored with a name key. Freed indexes are handed out again first.

#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"

#include <cstdint>
#include <vector>

template <typename T>
class IndexManager
{
public:
    // A table of capacity slots; indexes come out as 0, 1, 2, ... Slot
    // capacity - 1 is never handed out, so capacity - 1 objects fit at once.
    explicit IndexManager(uint32_t capacity)
        : mKeys(capacity), mObjects(capacity, nullptr), mInUse(capacity, false), mMaxNumIndices(capacity),
          mFreeStack(capacity), mFreeIndex(static_cast<int32_t>(capacity) - 1), mGenerations(capacity, 0)
    {
        for (uint32_t i = 0; i < capacity; ++i)
            mFreeStack[i] = capacity - 1 - i;
    }

    // Deletes every object still registered.
    ~IndexManager()
    {
        for (T* object : mObjects)
            delete object;
    }

    IndexManager(const IndexManager&) = delete;
    IndexManager& operator=(const IndexManager&) = delete;

    // Registers the object (now owned by the table) under the key; returns its
    // index. The table must not be full (see IsFull).
    uint32_t Add(const HashedString& key, T* object)
    {
        VASSERT(mFreeIndex > 0);
        const uint32_t index = mFreeStack[mFreeIndex--];
        mKeys[index] = key;
        mObjects[index] = object;
        mInUse[index] = true;
        return index;
    }

    // Frees the index: its key becomes hash 0 and its object is deleted.
    void Remove(uint32_t index)
    {
        VASSERT(index < mMaxNumIndices);
        // Removing an index that is not handed out would push it twice: it
        // would later go to two owners, or write past the stack. Refuse.
        if (VREFUSE(mInUse[index]))
            return;
        mInUse[index] = false;
        ++mGenerations[index];
        mFreeStack[++mFreeIndex] = index;
        mKeys[index] = HashedString::FromHash(0);
        delete mObjects[index];
        mObjects[index] = nullptr;
    }

    // True when Add would have no index to hand out.
    bool IsFull() const { return mFreeIndex <= 0; }

    T* Get(uint32_t index) const { return index < mMaxNumIndices ? mObjects[index] : nullptr; }
    const HashedString& GetKey(uint32_t index) const { return mKeys[index]; }
    // The keys of every slot in slot order (hash 0 where nothing is registered).
    const std::vector<HashedString>& GetKeys() const { return mKeys; }
    uint32_t GetMaxNumIndices() const { return mMaxNumIndices; }
    // Whether the index holds an object now.
    bool IsInUse(uint32_t index) const { return index < mMaxNumIndices && mInUse[index]; }
    // Counts the removals of the index, so that a holder of an index can tell
    // that the object it named has gone even when the index was reused.
    uint32_t GetGeneration(uint32_t index) const { return index < mMaxNumIndices ? mGenerations[index] : 0; }

private:
    std::vector<HashedString> mKeys;
    std::vector<T*> mObjects;
    std::vector<bool> mInUse;
    uint32_t mMaxNumIndices;
    std::vector<uint32_t> mFreeStack;
    int32_t mFreeIndex;
    std::vector<uint32_t> mGenerations;
};
