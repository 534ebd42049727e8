#pragma once

// The entry-name index of an open zip package: entry name, exactly as stored
// (case-sensitive, folders included), to its index, so an entry is found by
// one hash lookup instead of a scan of the package's directory. A flat table
// of 8-byte slots probed in place, then the name's record and its text, kept
// in the order the names were added: a lookup touches about three cache
// lines however large the package, and only the first at a random place.
// Names are hashed with the engine's path hash, which the file layer has
// already computed for every open, so a lookup with that key hashes nothing;
// the hash folds letter case, the match that follows does not.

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
    // The same for a name of `length` bytes whose StringHash is `hash`.
    int32_t Lookup(const char* key, size_t length, uint32_t hash) const;
    size_t Size() const { return mCount; }

    // Fills the index from every entry of the archive, index 0 upwards, whose
    // name can be read.
    void Fill(zip* archive);

private:
    // The probed table holds only what a probe compares first, so it stays
    // small enough for the cache; the rest sits in insertion order.
    struct Slot
    {
        uint32_t mHash = 0;          // of the name, whole
        uint32_t mRecord = kNoEntry; // into mRecords; kNoEntry: empty
    };
    struct Record
    {
        uint32_t mOffset = 0; // of the name in mNames
        uint32_t mLength = 0;
        int32_t mValue = -1;
    };
    static constexpr uint32_t kNoEntry = UINT32_MAX;

    // The slot holding that name, or the empty slot where it would go.
    const Slot& Find(const char* key, size_t length, uint32_t hash) const;
    // Where the probe for a hash starts.
    size_t Home(uint32_t hash) const;
    void Grow(size_t capacity);

    std::vector<Slot> mSlots; // a power of two long, at most three quarters full
    std::vector<Record> mRecords;
    std::string mNames;
    size_t mCount = 0;
};
