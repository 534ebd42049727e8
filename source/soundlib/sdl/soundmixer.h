#pragma once

// The mixer of the SDL output, apart from any device: 64 voices of decoded
// event audio, each in one category's bus; every bus runs its filters and
// volume and feeds its parent, up to the master bus, whose reverb answers
// them; user streams enter the master bus from their ring buffers after the
// reverb. The main thread changes it only through a queue of commands, which
// the device thread takes at the start of every block; Mix neither allocates
// nor waits.

#include <atomic>
#include <cstdint>
#include <vector>

// Two-pole filter coefficients, normalised (a0 = 1).
struct BiquadCoefficients
{
    float mB0 = 1.0f, mB1 = 0.0f, mB2 = 0.0f, mA1 = 0.0f, mA2 = 0.0f;
};

// The samples of a user stream on their way to the device: written by the
// stream's thread, read by the device thread.
struct StreamRing
{
    StreamRing(uint32_t channels, uint32_t rate, uint32_t capacityFrames);

    // Stream thread.
    uint32_t FreeFrames() const;
    void Write(const float* samples, uint32_t frames);

    const uint32_t mChannels;
    const uint32_t mRate;
    const uint32_t mCapacity; // frames
    std::vector<float> mSamples;
    std::atomic<uint64_t> mWritten{0}; // frames
    std::atomic<uint64_t> mRead{0};    // frames, by the device
    std::atomic<bool> mPaused{true};
    std::atomic<float> mVolume{1.0f};
};

struct MixCommand
{
    enum Type : uint8_t
    {
        VOICE_START,
        VOICE_STOP,
        VOICE_GAIN,
        BUS_SET,
        STREAM_ADD,
        STREAM_REMOVE,
        REVERB_SET,
    };
    static constexpr uint32_t kFiltersPerBus = 4;

    Type mType = VOICE_STOP;
    uint16_t mIndex = 0; // voice, bus or stream slot
    // VOICE_START
    const int16_t* mSamples = nullptr;
    uint64_t mFrames = 0;
    uint32_t mChannels = 1;
    uint32_t mRate = 48000;
    bool mLoop = false;
    uint16_t mBus = 0;
    // VOICE_START, VOICE_GAIN
    float mGainLeft = 1.0f;
    float mGainRight = 1.0f;
    float mPitch = 1.0f; // playback-rate factor
    // BUS_SET
    int16_t mParent = -1;
    float mVolume = 1.0f;
    uint8_t mFilterCount = 0;
    BiquadCoefficients mFilters[kFiltersPerBus];
    // STREAM_ADD
    StreamRing* mRing = nullptr;
    // REVERB_SET: room level in hundredths of a decibel, decay in seconds,
    // diffusion in percent.
    float mRoom = -10000.0f;
    float mDecay = 1.0f;
    float mDiffusion = 100.0f;
};

// The room the event audio sounds in: four damped feedback delays per side
// into two all-pass diffusers (our own small design), fed by everything that
// reaches the master bus except the user streams. Its delay lines are made
// once for the output rate; Process neither allocates nor waits.
class SoundReverbUnit
{
public:
    explicit SoundReverbUnit(uint32_t rate);

    // Device thread. A room of -10000 or below is off.
    void Set(float room, float decay, float diffusion);
    // Adds the room's answer to the interleaved stereo block in place.
    void Process(float* samples, uint32_t frames);
    bool IsOn() const { return mOn || mWet > 0.0f; }

private:
    static constexpr int kCombs = 4;
    static constexpr int kAllPasses = 2;
    struct Line
    {
        std::vector<float> mBuffer;
        uint32_t mAt = 0;
        float mFeedback = 0.0f;
        float mDamped = 0.0f; // the comb's low-pass state
    };
    void Clear();

    const uint32_t mRate;
    Line mCombs[2][kCombs];
    Line mAllPasses[2][kAllPasses];
    float mAllPassGain = 0.5f;
    float mWet = 0.0f; // gain in use, ramped to the target over a block
    float mTargetWet = 0.0f;
    bool mOn = false;
};

class SoundMixer
{
public:
    static constexpr uint32_t kVoices = 64;
    static constexpr uint32_t kBuses = 64;
    static constexpr uint32_t kStreams = 8;
    static constexpr uint32_t kQueueSize = 4096;

    SoundMixer(uint32_t outputRate, uint32_t maxBlockFrames);

    // Main thread: queues a command; false when the queue is full.
    bool Push(const MixCommand& command);
    // Commands pushed so far, and those the device thread has taken: once
    // taken, a stopped voice or removed stream is no longer touched.
    uint64_t GetSubmitted() const { return mSubmitted.load(std::memory_order_relaxed); }
    uint64_t GetDone() const { return mDone.load(std::memory_order_acquire); }

    // Device thread: the next frames of interleaved stereo.
    void Mix(int16_t* out, uint32_t frames);
    uint64_t GetFramesMixed() const { return mFramesMixed.load(std::memory_order_acquire); }

    static BiquadCoefficients LowPass(float cutoff, uint32_t rate);
    static BiquadCoefficients HighPass(float cutoff, uint32_t rate);
    // The left and right weights of each channel of a stream of that many
    // channels (1 to 8, in the order Vorbis decodes them): the centre at
    // -3 dB to both sides, surrounds at -3 dB to their side, the
    // low-frequency channel left out.
    static void DownmixWeights(uint32_t channels, float weights[8][2]);

private:
    struct Voice
    {
        bool mActive = false;
        const int16_t* mSamples = nullptr;
        uint64_t mFrames = 0;
        uint32_t mChannels = 1;
        double mPosition = 0.0;
        double mStep = 1.0;
        bool mLoop = false;
        uint16_t mBus = 0;
        float mGain[2] = {0.0f, 0.0f};
        float mTarget[2] = {0.0f, 0.0f};
        double mBaseStep = 1.0; // at pitch 1
    };
    struct Bus
    {
        bool mExists = false;
        bool mFed = false; // has input this block
        int16_t mParent = -1;
        float mVolume = 1.0f;
        float mTargetVolume = 1.0f;
        uint8_t mFilterCount = 0;
        BiquadCoefficients mFilters[MixCommand::kFiltersPerBus];
        float mState[MixCommand::kFiltersPerBus][2][2] = {}; // filter, channel, z1/z2
    };
    struct StreamVoice
    {
        StreamRing* mRing = nullptr;
        double mStep = 1.0;
        double mPhase = 0.0;
        float mPrevious[2] = {0.0f, 0.0f};
        float mCurrent[2] = {0.0f, 0.0f};
        bool mPrimed = false;
        // Left and right weight of each of the stream's channels.
        float mDownmix[8][2] = {};
    };

    void Apply(const MixCommand& command);
    void MixBlock(int16_t* out, uint32_t frames);
    void MixVoice(Voice& voice, float* bus, uint32_t frames);
    void MixStream(StreamVoice& stream, float* bus, uint32_t frames);
    void RunBus(Bus& bus, float* samples, uint32_t frames);

    const uint32_t mRate;
    const uint32_t mMaxBlock;
    std::vector<MixCommand> mQueue;
    std::atomic<uint64_t> mHead{0}; // next to take (device)
    std::atomic<uint64_t> mTail{0}; // next to fill (main)
    std::atomic<uint64_t> mSubmitted{0};
    std::atomic<uint64_t> mDone{0};
    std::atomic<uint64_t> mFramesMixed{0};
    Voice mVoices[kVoices];
    Bus mBuses[kBuses];
    StreamVoice mStreams[kStreams];
    SoundReverbUnit mReverb;
    std::vector<float> mBusSamples; // kBuses blocks of stereo
};
