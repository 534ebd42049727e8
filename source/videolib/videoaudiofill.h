#pragma once

// The sound side of a playing clip: a sound stream's read callback fills its
// buffer from the decoder's sound packets through a cursor that remembers
// the packet being played and how far it has been played.

#include "videolib/videodecoder.h"

#include <cstdint>

struct VideoAudioCursor
{
    THEORAPLAY_AudioPacket* mPacket = nullptr;
    int32_t mPlayedFrames = 0; // sample frames of mPacket already given out
};

// Fills bytes of interleaved 32-bit float samples of the given number of
// channels: whole sample frames of the clip's sound, then zeros for what the
// clip cannot give now (a tail shorter than a sample frame included). A
// missing packet is waited for in short sleeps while the decoder is still
// decoding, at most waitMs in all. Returns the sample frames of sound given.
// Packets of another channel count are dropped.
uint32_t FillVideoAudio(THEORAPLAY_Decoder* decoder, VideoAudioCursor& cursor, int32_t channels, void* buffer,
                        uint32_t bytes, uint32_t waitMs);

// Frees the cursor's packet and empties the cursor.
void ReleaseVideoAudio(VideoAudioCursor& cursor);
