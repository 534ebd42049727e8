#pragma once

// Decoded event audio: Ogg Vorbis read from memory into 16-bit samples, with
// every size checked before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AudioClip
{
    uint32_t mSampleRate = 0;
    uint32_t mChannels = 0; // 1 or 2
    uint64_t mFrames = 0;
    std::vector<int16_t> mSamples; // interleaved; empty when only checked

    double GetSeconds() const { return mSampleRate ? static_cast<double>(mFrames) / mSampleRate : 0.0; }
};

namespace audioclip
{
constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr double kMaxSeconds = 600.0;
} // namespace audioclip

// Decodes a whole Ogg Vorbis file. With keepSamples false the file is still
// decoded to its end (so a damaged one is found) but no samples are kept.
// False with the reason in error for a file that is damaged, truncated,
// empty, too long, or of a rate or channel count outside the limits.
bool DecodeOggVorbis(const uint8_t* data, size_t size, bool keepSamples, AudioClip& out, std::string& error);
