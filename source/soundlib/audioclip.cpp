/*
 * Turns a whole Ogg Vorbis file held in memory into 16-bit samples, or only proves that it
 * decodes. The raw bytes are first walked page by page, then the declared format and length are
 * held against the limits, and last the decode loop runs to the end and compares its sample count
 * with the declared one. The decoder library reads through callbacks that share one cursor living
 * on the decoding function's stack. A failure at any stage leaves the clip reset and a reason in
 * the error string.
 */
#include "soundlib/audioclip.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Borrows the caller's bytes and frees nothing. The position stays between 0 and the size, which
// keeps the subtraction in MemoryRead from wrapping.
struct MemoryFile
{
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition;
};

size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    MemoryFile* file = static_cast<MemoryFile*>(source);
    if (size == 0)
        return 0;
    // Counts whole items only, as fread does: with 10 bytes left and items of 4, two items are
    // copied and the position moves by 8. Dividing what is left, instead of multiplying count by
    // size, cannot overflow.
    const size_t items = std::min(count, (file->mSize - file->mPosition) / size);
    memcpy(out, file->mData + file->mPosition, items * size);
    file->mPosition += items * size;
    return items;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence)
{
    MemoryFile* file = static_cast<MemoryFile*>(source);
    // Any origin other than SEEK_SET and SEEK_CUR is measured from the end.
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(file->mPosition)
                                            : static_cast<ogg_int64_t>(file->mSize);
    const ogg_int64_t target = base + offset;
    // A target equal to the size is allowed; the next read then gives 0 items. A refused seek
    // leaves the position as it was.
    if (target < 0 || target > static_cast<ogg_int64_t>(file->mSize))
        return -1;
    file->mPosition = static_cast<size_t>(target);
    return 0;
}

long MemoryTell(void* source)
{
    return static_cast<long>(static_cast<MemoryFile*>(source)->mPosition);
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, no reflection,
// over the page with its checksum field taken as zero.
uint32_t PageChecksum(const uint8_t* page, size_t size)
{
    // Built once, on the first call. Each entry is a top byte pushed through eight shifts: for 1,
    // seven shifts give 0x80000000 and the eighth drops that bit and leaves 0x04C11DB7.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

// Every byte belongs to a whole, intact page, one after the other from the
// start, and the last page closes the stream. The decoder itself skips a
// cut-off tail or a damaged page without a word, so such a file would pass
// as a shorter sound.
bool PagesAreWhole(const uint8_t* data, size_t size, std::string& error)
{
    size_t at = 0;
    bool lastEnds = false;
    while (at < size)
    {
        // The length test comes first, so the fixed 27-byte header can be read without running
        // past the end.
        if (size - at < 27 || memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0)
        {
            error = at == 0 ? "not an Ogg file" : "damaged or truncated Ogg page";
            return false;
        }
        // One length byte per segment follows the header, and their sum is the body. Two segments
        // of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
        const size_t segments = data[at + 26];
        if (size - at < 27 + segments)
        {
            error = "truncated Ogg page";
            return false;
        }
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s)
            body += data[at + 27 + s];
        const size_t pageBytes = 27 + segments + body;
        if (size - at < pageBytes)
        {
            error = "truncated Ogg page";
            return false;
        }
        // The stored checksum is little-endian. Each byte is widened before its shift so that the
        // top one does not land in the sign bit of an int.
        const uint32_t stored = static_cast<uint32_t>(data[at + 22]) | static_cast<uint32_t>(data[at + 23]) << 8 |
                                static_cast<uint32_t>(data[at + 24]) << 16 | static_cast<uint32_t>(data[at + 25]) << 24;
        if (PageChecksum(data + at, pageBytes) != stored)
        {
            error = "damaged Ogg page (checksum)";
            return false;
        }
        // Overwritten by each page, so only the final page's end-of-stream flag counts after the
        // loop.
        lastEnds = (data[at + 5] & 4) != 0;
        at += pageBytes;
    }
    if (!lastEnds)
    {
        error = size == 0 ? "empty file" : "the Ogg stream has no last page (truncated)";
        return false;
    }
    return true;
}
} // namespace

bool DecodeOggVorbis(const uint8_t* data, size_t size, bool keepSamples, AudioClip& out, std::string& error)
{
    out = AudioClip();
    if (!data || size > audioclip::kMaxFileBytes)
    {
        error = "audio file missing or larger than 32 MiB";
        return false;
    }
    if (!PagesAreWhole(data, size, error))
        return false;

    MemoryFile file{data, size, 0};
    // There is no close callback because the bytes belong to the caller.
    const ov_callbacks callbacks = {&MemoryRead, &MemorySeek, nullptr, &MemoryTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0)
    {
        error = "not an Ogg Vorbis stream";
        return false;
    }
    bool ok = false;
    const vorbis_info* info = ov_info(&vf, -1);
    // This is negative when the library cannot tell the length, and the test for no samples below
    // catches that too.
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (ov_streams(&vf) != 1)
        error = "chained Ogg streams are not supported";
    else if (!info || info->channels < 1 || info->channels > 2)
        error = "audio must be mono or stereo";
    else if (info->rate < static_cast<long>(audioclip::kMinRate) || info->rate > static_cast<long>(audioclip::kMaxRate))
        error = "audio sample rate outside 8000 to 192000 Hz";
    else if (total <= 0)
        error = "audio holds no samples";
    else if (static_cast<double>(total) > audioclip::kMaxSeconds * static_cast<double>(info->rate))
        error = "audio longer than 600 seconds";
    else
        ok = true;

    if (ok)
    {
        out.mSampleRate = static_cast<uint32_t>(info->rate);
        out.mChannels = static_cast<uint32_t>(info->channels);
        // Counts single values, not frames: 88200 stereo frames are 176400 samples. The limits
        // checked above are what bound the allocation that follows.
        const size_t samples = static_cast<size_t>(total) * out.mChannels;
        if (keepSamples)
            out.mSamples.resize(samples);
        // Without kept samples the decode still runs to the end, into scratch.
        int16_t scratch[4096];
        size_t decoded = 0;
        int section = 0;
        for (;;)
        {
            char* target =
                keepSamples ? reinterpret_cast<char*>(out.mSamples.data() + decoded) : reinterpret_cast<char*>(scratch);
            const size_t room = keepSamples ? (samples - decoded) * sizeof(int16_t) : sizeof(scratch);
            // Reached only when samples are kept, since the scratch buffer offers the same room
            // each time round.
            if (room == 0)
            {
                // All the samples the stream declared: anything more is damage.
                char extra[64];
                // Both further data and a decode error give a nonzero answer here, and either one
                // fails the clip.
                if (ov_read(&vf, extra, sizeof(extra), 0, 2, 1, &section) != 0)
                    ok = false, error = "audio decodes to more samples than it declares";
                break;
            }
            // Asks for little-endian, 16-bit, signed output. One call may return fewer bytes than
            // requested, hence the loop; the cap of 1 << 20 keeps the room within an int.
            const long got = ov_read(&vf, target, static_cast<int>(std::min<size_t>(room, 1 << 20)), 0, 2, 1, &section);
            if (got == 0)
                break;
            if (got < 0)
            {
                ok = false;
                error = "audio does not decode (damaged)";
                break;
            }
            decoded += static_cast<size_t>(got) / sizeof(int16_t);
            // Scratch is reused and never fills up, so a surplus has to be found by counting.
            if (!keepSamples && decoded > samples)
            {
                ok = false;
                error = "audio decodes to more samples than it declares";
                break;
            }
        }
        if (ok && decoded != samples)
        {
            ok = false;
            error = "audio decodes to fewer samples than it declares";
        }
        out.mFrames = ok ? static_cast<uint64_t>(total) : 0;
    }
    // Every path after a successful open comes through here, so the decoder's memory is released
    // on failure as well.
    ov_clear(&vf);
    if (!ok)
        out = AudioClip();
    return ok;
}
