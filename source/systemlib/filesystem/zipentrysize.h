#pragma once

#include <cstdint>

// The sizes in a zip archive's directory are the word of whoever made the
// package (mods and downloads among them), so both zip readers judge them
// the same way before allocating anything for an entry.

// Largest entry a whole-entry read takes, whatever the archive claims.
constexpr uint64_t kMaxZipEntrySize = 1ull << 30;
// Deflate cannot expand a compressed byte into more than about 1032.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Whether an entry of zip method `method` (0 stored, 8 deflated) can really
// hold `size` bytes when it takes `packed` bytes in the archive: never above
// the ceiling, a stored entry exactly its packed size, a deflated one no more
// than deflate can produce. Other methods are judged by the ceiling alone.
constexpr bool IsPlausibleZipEntrySize(uint64_t size, uint64_t packed, uint32_t method)
{
    if (size > kMaxZipEntrySize)
        return false;
    if (method == 0)
        return size == packed;
    if (method == 8)
        return size <= packed * kMaxDeflateRatio + 64;
    return true;
}
