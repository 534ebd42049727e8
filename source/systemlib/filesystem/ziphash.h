#pragma once

// The entry-name index of an open zip package: entry name, exactly as stored
// (case-sensitive, folders included), to its index, so an entry is found by
// one hash lookup instead of a scan of the package's directory. A flat table
// probed in place, with the names back to back in one block, so a lookup
// touches about two cache lines however large the package.

#include <cstdint>
#include <string>
#include <vector>

struct zip;

class ZipHash
{
public:
    ZipHash() = default;

    // Records name -> index unless the name is present already: the first
    // entry of a duplicated name wins. Returns whether it was recorded.
    bool Add(const char* key, int32_t value);
    // The index stored for exactly this name, or -1.
    int32_t Lookup(const char* key) const;
    size_t Size() const { return mCount; }

    // Fills the index from every entry of the archive, index 0 upwards, whose
    // name can be read.
    void Fill(zip* archive);

private:
    struct Slot
    {
        uint32_t mCheck = 0;  // the hash's high half
        int32_t mValue = -1;  // -1: empty
        uint32_t mOffset = 0; // of the name in mNames
        uint32_t mLength = 0;
    };

    // The slot holding that name, or the empty slot where it would go.
    const Slot& Find(const char* key, size_t length, uint64_t hash) const;
    void Grow(size_t capacity);

    std::vector<Slot> mSlots; // a power of two long, at most three quarters full
    std::string mNames;
    size_t mCount = 0;
};
