#pragma once

// Values shared by the sound system and its event system back-ends: result
// codes, handles, event states, the start-up configuration and the records
// handed across (reverb properties, user streams, file callbacks).

#include <cstdint>
#include <string>

enum SoundResult : int32_t
{
    SOUND_OK = 0,
    SOUND_ERR_UNINITIALIZED,   // there is no event system
    SOUND_ERR_INVALID_PARAM,   // a null, non-finite or out-of-range argument
    SOUND_ERR_INVALID_HANDLE,  // a handle that was never given out or is released
    SOUND_ERR_EVENT_NOT_FOUND, // no loaded project has an event of that path
    SOUND_ERR_NOT_FOUND,       // no category, parameter or preset of that name
    SOUND_ERR_FILE_NOT_FOUND,  // the file callbacks could not open a file
    SOUND_ERR_FILE_BAD,        // a read failed or the file is shorter than it said
    SOUND_ERR_FORMAT,          // a manifest or audio file that does not parse
    SOUND_ERR_TOO_MANY,        // a fixed limit (events, filters, streams) is reached
    SOUND_ERR_OUTPUT,          // the output device could not be opened
    SOUND_ERR_BUSY,            // the stream is playing already
};

// A short text for the log.
const char* SoundErrorString(SoundResult result);

// Handles given out by an event system; 0 is none. A released handle is never
// valid again (its slot's generation moves on).
using SoundProjectId = uint32_t;
using SoundEventId = uint32_t;
using SoundCategoryId = uint32_t;
using SoundFilterId = uint32_t;
using SoundParameterId = uint32_t;
using SoundStreamId = uint32_t;
using SoundChannelId = uint32_t;

// Event state bits, as the sound emitter reads them.
enum SoundEventState : uint32_t
{
    SOUND_EVENT_READY = 1,
    SOUND_EVENT_PLAYING = 8,
    SOUND_EVENT_CHANNELS_ACTIVE = 16,
};

enum SoundFilterType : uint32_t
{
    SOUND_FILTER_LOWPASS = 3,
    SOUND_FILTER_HIGHPASS = 5,
};

// What a reverb preset sets: kept by the event system, heard in the SDL
// output's mix.
struct SoundReverb
{
    float mRoom = -10000.0f;   // room level, hundredths of a decibel (-10000 is silent)
    float mDecayTime = 1.0f;   // seconds
    float mDiffusion = 100.0f; // percent

    bool operator==(const SoundReverb& other) const
    {
        return mRoom == other.mRoom && mDecayTime == other.mDecayTime && mDiffusion == other.mDiffusion;
    }
};

// The values of the built-in "off" preset.
constexpr SoundReverb kSoundReverbOff = {};

// File access of an event system: everything it reads beyond the project
// itself (audio files) goes through these. Each answers SOUND_OK or an error;
// userData is what open handed back.
struct SoundFileCallbacks
{
    SoundResult (*mOpen)(const char* name, uint32_t* fileSize, void** handle, void** userData) = nullptr;
    SoundResult (*mClose)(void* handle, void* userData) = nullptr;
    SoundResult (*mRead)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData) = nullptr;
    SoundResult (*mSeek)(void* handle, uint32_t position, void* userData) = nullptr;
};

enum SoundSampleFormat : uint32_t
{
    SOUND_FORMAT_PCM16 = 2,
};

enum SoundResampler : uint32_t
{
    SOUND_RESAMPLER_LINEAR = 1,
};

// How an event system is brought up.
struct SoundConfig
{
    uint32_t mSampleRate = 48000;
    SoundSampleFormat mFormat = SOUND_FORMAT_PCM16;
    uint32_t mOutputChannels = 2; // stereo speakers
    uint32_t mMaxInputChannels = 2;
    SoundResampler mResampler = SOUND_RESAMPLER_LINEAR;
    uint32_t mSoftwareChannels = 64; // voices mixed at once
    uint32_t mMaxChannels = 256;     // events alive at once
    std::string mMediaPath;          // prefix of the audio files a project names
    uint32_t mStreamBufferBytes = 16384;
    SoundFileCallbacks mFiles;
    uint32_t mFileBlockAlign = 2048; // bytes asked of each file read
};

// A stream whose samples a caller produces on demand (the video's sound):
// 32-bit float samples, interleaved, more than two channels in the order
// Vorbis decodes them (mixed down to stereo by the output). The read callback runs on the stream's
// own thread and must fill every byte it is asked for.
struct SoundStreamDesc
{
    uint32_t mChannels = 0;
    uint32_t mSampleRate = 0;
    uint32_t mDecodeBufferFrames = 0; // frames asked of each read
    SoundResult (*mRead)(void* user, void* data, uint32_t bytes) = nullptr;
    SoundResult (*mSetPosition)(void* user, uint32_t milliseconds) = nullptr;
    void* mUser = nullptr;
};
