// libFuzzer target: any bytes as a VTEX texture. The header read and the
// check against the data must never over-read, and what they accept must be
// data that is really there: every mip is touched at its last byte.
#include "renderlib/basetexture.h"
#include "util/datastream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    MemoryReader reader(static_cast<uint32_t>(size), data);
    BaseTexture texture("fuzz.tex");
    if (!texture.DeserializeHeader(reader, 0) || !texture.CheckTexture(reader.GetRemaining(), 16384))
        return 0;
    const uint8_t* mip = data + reader.GetPosition();
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < texture.GetNumMipRecords(); ++i)
    {
        const uint32_t bytes = texture.GetMip(i).mDataSize;
        if (bytes == 0)
            abort(); // every accepted mip holds data
        sink = sink + mip[bytes - 1];
        mip += bytes;
    }
    if (mip > data + size)
        abort();
    return 0;
}
