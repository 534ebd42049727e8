#pragma once

// Objects held by handle: a handle is the slot index + 1 in its low 16 bits
// and the slot's generation in its high 16 bits, so a handle that was released
// (or never given out) finds nothing, even once its slot is reused.

#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class HandlePool
{
public:
    explicit HandlePool(uint32_t limit = 0xFFFE) : mLimit(limit < 0xFFFE ? limit : 0xFFFE) {}

    // The handle of the new object, or 0 when the pool is full.
    uint32_t Add(T value)
    {
        uint32_t index;
        if (!mFree.empty())
        {
            index = mFree.back();
            mFree.pop_back();
        }
        else
        {
            if (mSlots.size() >= mLimit)
                return 0;
            index = static_cast<uint32_t>(mSlots.size());
            mSlots.emplace_back();
        }
        Slot& slot = mSlots[index];
        slot.mUsed = true;
        slot.mValue = std::move(value);
        ++mCount;
        return (static_cast<uint32_t>(slot.mGeneration) << 16) | (index + 1);
    }

    T* Get(uint32_t handle)
    {
        const uint32_t index = (handle & 0xFFFF) - 1;
        if ((handle & 0xFFFF) == 0 || index >= mSlots.size())
            return nullptr;
        Slot& slot = mSlots[index];
        return slot.mUsed && slot.mGeneration == (handle >> 16) ? &slot.mValue : nullptr;
    }
    const T* Get(uint32_t handle) const { return const_cast<HandlePool*>(this)->Get(handle); }

    void Remove(uint32_t handle)
    {
        if (!Get(handle))
            return;
        const uint32_t index = (handle & 0xFFFF) - 1;
        Slot& slot = mSlots[index];
        slot.mUsed = false;
        slot.mValue = T();
        slot.mGeneration = static_cast<uint16_t>(slot.mGeneration == 0xFFFF ? 1 : slot.mGeneration + 1);
        mFree.push_back(index);
        --mCount;
    }

    // Calls f(handle, object) for every live object, in slot order.
    template <typename F>
    void ForEach(F&& f)
    {
        for (uint32_t i = 0; i < mSlots.size(); ++i)
            if (mSlots[i].mUsed)
                f((static_cast<uint32_t>(mSlots[i].mGeneration) << 16) | (i + 1), mSlots[i].mValue);
    }

    uint32_t Count() const { return mCount; }

private:
    struct Slot
    {
        uint16_t mGeneration = 1;
        bool mUsed = false;
        T mValue{};
    };
    std::vector<Slot> mSlots;
    std::vector<uint32_t> mFree;
    uint32_t mLimit;
    uint32_t mCount = 0;
};
