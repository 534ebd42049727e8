#pragma once

// The reader of the sound manifest, the project format of our own event
// system; its format is described in soundmanifest.md beside this file.

#include "soundlib/soundtypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

// What a parameter drives: the event's volume (a factor, 0 to 1) or its
// pitch (a playback-rate factor, 0.25 to 4).
enum ManifestCurveTarget : uint8_t
{
    CURVE_VOLUME,
    CURVE_PITCH,
};

// A piecewise-linear curve over one of the event's parameters: points of
// (parameter value, factor) in rising order, held flat beyond the ends.
struct ManifestCurve
{
    uint32_t mParameter = 0; // index into the event's parameters
    ManifestCurveTarget mTarget = CURVE_VOLUME;
    std::vector<std::pair<float, float>> mPoints;

    float Evaluate(float x) const;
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
    std::vector<ManifestCurve> mCurves;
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
    // Values that were out of their range and were clamped ("line 3: ..."),
    // for the log.
    std::vector<std::string> mWarnings;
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
constexpr size_t kMaxCurves = 16;
constexpr size_t kMaxCurvePoints = 8;
constexpr float kMinPitch = 0.25f;
constexpr float kMaxPitch = 4.0f;
constexpr float kMaxLength = 3600.0f;
constexpr float kMaxDistance = 100000.0f;
} // namespace soundmanifest

// Reads a whole manifest. False with the reason ("line 3: ...") in error and
// out left empty when anything in it is wrong.
bool ReadSoundManifest(const char* data, size_t size, SoundManifest& out, std::string& error);
