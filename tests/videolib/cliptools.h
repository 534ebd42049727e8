#pragma once

// Clips for the video decoder's tests and benchmark, made at run time by
// ffmpeg, an input over bytes in memory, and the Ogg page helpers that make
// damaged variants of a clip (a changed header keeps a valid page checksum).

#include "videolib/videodecoder.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cliptools
{
inline std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

// Runs ffmpeg quietly with the given arguments; true when it succeeded.
inline bool Ffmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments).c_str()) == 0;
}

// A test pattern, with a sine tone when toneHz is not 0, coded Theora (+ Vorbis).
inline bool MakeClip(const std::string& path, int width, int height, int rate, double seconds, int toneHz,
                     const char* pixelFormat = "yuv420p", int channels = 1)
{
    std::string args = "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                       ":rate=" + std::to_string(rate);
    if (toneHz != 0)
        args += " -f lavfi -i sine=frequency=" + std::to_string(toneHz) + ":sample_rate=44100";
    args += " -t " + std::to_string(seconds) + " -pix_fmt " + pixelFormat + " -c:v libtheora -q:v 7";
    args += toneHz != 0 ? " -c:a libvorbis -q:a 4 -ac " + std::to_string(channels) : " -an";
    return Ffmpeg(args + " " + Quote(path));
}

// ffmpeg's own decode of the frames a clip codes, one after the other. A
// frame the clip repeats (an empty packet) is not among them.
inline bool DecodeRaw(const std::string& clip, const std::string& out, const char* pixelFormat = "yuv420p")
{
    return Ffmpeg("-i " + Quote(clip) + " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " " +
                  Quote(out));
}

// The frame numbers (time × rate) of the frames DecodeRaw writes, as ffprobe reads them.
inline std::vector<uint32_t> CodedFrameNumbers(const std::string& clip, int rate)
{
    std::vector<uint32_t> numbers;
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + Quote(clip);
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[128];
        while (fgets(line, sizeof(line), pipe))
            numbers.push_back(static_cast<uint32_t>(std::lround(std::atof(line) * rate)));
        pclose(pipe);
    }
    return numbers;
}

// An input over a copy of some bytes, counting what was read and the closes.
struct MemoryInput
{
    THEORAPLAY_Io mIo{};
    std::string mData;
    size_t mPosition = 0;
    std::atomic<uint64_t> mBytesRead{0};
    std::atomic<int> mCloses{0};
    size_t mFailAt = SIZE_MAX; // reads reaching this offset fail

    explicit MemoryInput(std::string data) : mData(std::move(data))
    {
        mIo.read = &Read;
        mIo.close = &Close;
        mIo.userdata = this;
    }
    static long Read(THEORAPLAY_Io* io, void* buffer, long bytes)
    {
        auto* self = static_cast<MemoryInput*>(io->userdata);
        if (self->mPosition + static_cast<size_t>(bytes) > self->mFailAt)
            return -1;
        const size_t n = std::min(static_cast<size_t>(bytes), self->mData.size() - self->mPosition);
        std::memcpy(buffer, self->mData.data() + self->mPosition, n);
        self->mPosition += n;
        self->mBytesRead += n;
        return static_cast<long>(n);
    }
    static void Close(THEORAPLAY_Io* io) { ++static_cast<MemoryInput*>(io->userdata)->mCloses; }
};

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected,
// starting at 0, over the page with its checksum field zeroed.
inline uint32_t OggCrc(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct Page
{
    size_t mOffset;
    size_t mSize;
    size_t mBody; // offset of the body within the clip
    bool mBos;
};

inline std::vector<Page> Pages(const std::string& clip)
{
    std::vector<Page> pages;
    size_t pos = 0;
    while (pos + 27 <= clip.size() && clip.compare(pos, 4, "OggS") == 0)
    {
        const size_t segments = static_cast<uint8_t>(clip[pos + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<uint8_t>(clip[pos + 27 + i]);
        pages.push_back({pos, 27 + segments + body, pos + 27 + segments, (clip[pos + 5] & 2) != 0});
        pos += 27 + segments + body;
    }
    return pages;
}

// Rewrites the checksum of the page at offset.
inline void Reseal(std::string& clip, const Page& page)
{
    std::memset(&clip[page.mOffset + 22], 0, 4);
    const uint32_t crc = OggCrc(reinterpret_cast<const uint8_t*>(clip.data() + page.mOffset), page.mSize);
    for (int i = 0; i < 4; ++i)
        clip[page.mOffset + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

// Writes a big-endian field of the Theora identification header and reseals
// its page. Offsets count from the packet's first byte (0x80).
inline void PatchTheoraHeader(std::string& clip, size_t offset, uint32_t value, int bytes)
{
    for (const Page& page : Pages(clip))
    {
        if (page.mBos && clip.compare(page.mBody, 7, "\x80theora") == 0)
        {
            for (int i = 0; i < bytes; ++i)
                clip[page.mBody + offset + i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
            Reseal(clip, page);
            return;
        }
    }
}
} // namespace cliptools
