#pragma once

// The entry-name index of an open zip archive: entry name, exactly as stored
// (case-sensitive, folders included), to its index, so an entry is found by
// one hash lookup instead of a scan of the archive's directory.

#include <cstdint>
#include <string>
#include <unordered_map>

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
    size_t Size() const { return mEntries.size(); }

    // Fills the index from every entry of the archive, index 0 upwards, whose
    // name can be read.
    void Fill(zip* archive);

private:
    std::unordered_map<std::string, int32_t> mEntries;
};
