// libFuzzer target: any bytes as an Ogg Theora/Vorbis clip, through the
// header path and the first frames and blocks of sound. Every page that
// parses has its checksum rewritten first, so changed bytes reach the
// codecs' header readers instead of being dropped by the page layer. What
// the reader accepts must be within its limits, and every frame it gives
// must hold the bytes its size promises.
#include "videolib/oggvideoreader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Input
{
    THEORAPLAY_Io mIo{};
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

long Read(THEORAPLAY_Io* io, void* buffer, long bytes)
{
    auto* input = static_cast<Input*>(io->userdata);
    const size_t n = std::min(static_cast<size_t>(bytes), input->mSize - input->mPosition);
    if (n > 0)
        std::memcpy(buffer, input->mData + input->mPosition, n);
    input->mPosition += n;
    return static_cast<long>(n);
}

void Close(THEORAPLAY_Io*) {}

uint32_t OggCrc(const uint8_t* data, size_t size)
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

void ResealPages(std::vector<uint8_t>& clip)
{
    size_t pos = 0;
    while (pos + 27 <= clip.size() && std::memcmp(&clip[pos], "OggS", 4) == 0)
    {
        const size_t segments = clip[pos + 26];
        if (pos + 27 + segments > clip.size())
            return;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            size += clip[pos + 27 + i];
        if (pos + size > clip.size())
            return;
        std::memset(&clip[pos + 22], 0, 4);
        const uint32_t crc = OggCrc(&clip[pos], size);
        for (int i = 0; i < 4; ++i)
            clip[pos + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        pos += size;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> clip(data, data + size);
    ResealPages(clip);
    Input input;
    input.mData = clip.data();
    input.mSize = clip.size();
    input.mIo.read = &Read;
    input.mIo.close = &Close;
    input.mIo.userdata = &input;
    OggVideoReader reader(&input.mIo);
    if (!reader.ReadHeaders())
        return 0;
    if (reader.HasVideo() && (reader.GetWidth() > OggVideoReader::kMaxPictureSide ||
                              reader.GetHeight() > OggVideoReader::kMaxPictureSide || reader.GetFramesPerSecond() <= 0))
        abort();
    volatile uint8_t sink = 0;
    int frames = 0, packets = 0;
    while (frames < 4 && packets < 8)
    {
        bool produced = false;
        if (THEORAPLAY_VideoFrame* frame = reader.DecodeVideo())
        {
            if (frame->width != reader.GetWidth() || frame->height != reader.GetHeight())
                abort();
            sink = sink + frame->pixels[THEORAPLAY_FrameBytes(frame->width, frame->height) - 1];
            THEORAPLAY_freeVideo(frame);
            ++frames;
            produced = true;
        }
        if (THEORAPLAY_AudioPacket* packet = reader.DecodeAudio())
        {
            if (packet->frames <= 0 || packet->channels != reader.GetChannels())
                abort();
            sink = sink + static_cast<uint8_t>(packet->samples[packet->frames * packet->channels - 1] > 0.0f);
            THEORAPLAY_freeAudio(packet);
            ++packets;
            produced = true;
        }
        if (!produced && !reader.ReadPage())
            break;
    }
    return 0;
}
