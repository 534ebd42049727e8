#include "videolib/videoaudiofill.h"

#include "systemlib/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
using Clock = std::chrono::steady_clock;

THEORAPLAY_AudioPacket* TakePacket(THEORAPLAY_Decoder* decoder, int32_t channels, Clock::time_point deadline)
{
    for (;;)
    {
        const bool decoding = THEORAPLAY_isDecoding(decoder);
        if (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        {
            if (packet->channels == channels && packet->frames > 0)
                return packet;
            THEORAPLAY_freeAudio(packet);
            continue;
        }
        // The wait is bounded: the decoder may be held by a full frame queue
        // that only the main thread drains, and the main thread may itself be
        // waiting for this callback to return.
        if (!decoding || Clock::now() >= deadline)
            return nullptr;
        Thread::Sleep(1);
    }
}
} // namespace

uint32_t FillVideoAudio(THEORAPLAY_Decoder* decoder, VideoAudioCursor& cursor, int32_t channels, void* buffer,
                        uint32_t bytes, uint32_t waitMs)
{
    if (!buffer || bytes == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t frameBytes = channels > 0 ? static_cast<uint32_t>(channels) * sizeof(float) : 0;
    // Whole sample frames only: a remainder can never be filled from the
    // clip, and copying part of a frame would shift the channels after it.
    const uint32_t frames = frameBytes > 0 ? bytes / frameBytes : 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    uint32_t written = 0;
    while (written < frames)
    {
        if (!cursor.mPacket)
        {
            cursor.mPacket = TakePacket(decoder, channels, deadline);
            cursor.mPlayedFrames = 0;
            if (!cursor.mPacket)
                break;
        }
        THEORAPLAY_AudioPacket* packet = cursor.mPacket;
        const uint32_t count = std::min(frames - written, static_cast<uint32_t>(packet->frames - cursor.mPlayedFrames));
        std::memcpy(out + static_cast<size_t>(written) * frameBytes,
                    packet->samples + static_cast<size_t>(cursor.mPlayedFrames) * channels,
                    static_cast<size_t>(count) * frameBytes);
        written += count;
        cursor.mPlayedFrames += static_cast<int32_t>(count);
        if (cursor.mPlayedFrames >= packet->frames)
            ReleaseVideoAudio(cursor);
    }
    std::memset(out + static_cast<size_t>(written) * frameBytes, 0, bytes - static_cast<size_t>(written) * frameBytes);
    return written;
}

void ReleaseVideoAudio(VideoAudioCursor& cursor)
{
    THEORAPLAY_freeAudio(cursor.mPacket);
    cursor.mPacket = nullptr;
    cursor.mPlayedFrames = 0;
}
