/*
 * Reads the archive's names once into a hash map, after which Lookup needs only the map.
 */
#include "libzip/ziphash.h"

#include "systemlib/assert.h"

#include <zip.h>

bool ZipHash::Add(const char* key, int32_t value)
{
    VASSERT(key != NULL);
    VASSERT(value >= 0);
    return mEntries.emplace(key, value).second;
}

int32_t ZipHash::Lookup(const char* key) const
{
    VASSERT(key != NULL);
    auto found = mEntries.find(key);
    // -1 cannot be mistaken for an entry, as Add asserts that stored values are not negative.
    return found == mEntries.end() ? -1 : found->second;
}

void ZipHash::Fill(zip* archive)
{
    VASSERT(archive != NULL);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count would turn into a huge size_t here.
    mEntries.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    // Indexes are 32-bit; an archive claiming more entries is cut there.
    for (zip_int64_t i = 0; i < count && i <= INT32_MAX; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            Add(name, static_cast<int32_t>(i));
}
