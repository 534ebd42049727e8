#pragma once

// The reader of the sound manifest, the project format of our own event
// system; its format is described in soundmanifest.md beside this file.

#include "soundlib/soundtypes.h"

#include <cstddef>
#include <string>
#include <vector>

struct ManifestCategory
{
    std::string mName;
    std::string mParent = "master";
    float mVolume = 1.0f;
};

struct ManifestParameter
{
    std::string mName;
    float mMin = 0.0f;
    float mMax = 0.0f;
};

struct ManifestEvent
{
    std::string mPath;
    std::string mCategory = "master";
    std::string mAudio;   // empty for an event without audio
    float mLength = 0.0f; // seconds; 0 takes the audio's length
    bool mLoop = false;
    float mVolume = 1.0f;
    bool mIs3D = false;
    float mMinDistance = 1.0f;
    float mMaxDistance = 10000.0f;
    std::vector<ManifestParameter> mParameters;
};

struct ManifestReverb
{
    std::string mName;
    SoundReverb mReverb;
};

struct SoundManifest
{
    std::vector<ManifestCategory> mCategories;
    std::vector<ManifestEvent> mEvents;
    std::vector<ManifestReverb> mReverbs;
};

namespace soundmanifest
{
constexpr size_t kMaxFileBytes = 1024 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxCategories = 63; // and "master"
constexpr size_t kMaxEvents = 4096;
constexpr size_t kMaxParameters = 16;
constexpr size_t kMaxReverbs = 64;
constexpr float kMaxLength = 3600.0f;
constexpr float kMaxDistance = 100000.0f;
} // namespace soundmanifest

// Reads a whole manifest. False with the reason ("line 3: ...") in error and
// out left empty when anything in it is wrong.
bool ReadSoundManifest(const char* data, size_t size, SoundManifest& out, std::string& error);
