/*
 * Supplies the clock, stream sinks and log storage that let the event system run without a device.
 * Events are timed by Now, while each stream gets a ClockSink that turns elapsed unpaused time
 * into a demand for frames. Project and audio bytes are logged as a size and a SHA-256, so a log
 * can be compared without holding the data.
 */
#include "soundlib/recording/recordingsoundbackend.h"

#include <openssl/evp.h>

#include <chrono>
#include <mutex>

namespace
{
using SteadyClock = std::chrono::steady_clock;

// The clock's epoch is arbitrary, so only differences between two readings mean anything.
double MonotonicSeconds()
{
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

// Takes a stream's samples at its nominal rate, by the monotonic clock, while
// it is not paused; the samples go nowhere.
class ClockSink : public StreamSink
{
public:
    explicit ClockSink(uint32_t rate) : mRate(rate) {}

    // Total frames due minus frames taken: at 48000 Hz, 0.5 s active makes 24000 due, and with
    // 23000 taken it asks for 1000.
    uint32_t FramesWanted() override
    {
        double active;
        {
            std::lock_guard<std::mutex> lock(mLock);
            active = mActiveBefore + (mPaused ? 0.0 : MonotonicSeconds() - mResumed);
        }
        // Rounding down loses nothing over time, because the total is computed afresh at each call
        // and not summed from pieces.
        const uint64_t due = static_cast<uint64_t>(active * mRate);
        const uint64_t taken = mTaken.load();
        // If more was delivered than is due, the unsigned difference would wrap to a huge demand;
        // 0 is answered instead.
        return due > taken ? static_cast<uint32_t>(std::min<uint64_t>(due - taken, 0xFFFFFFFFu)) : 0;
    }
    void Deliver(const float*, uint32_t frames) override { mTaken += frames; }
    uint64_t FramesPlayed() const override { return mTaken.load(); }
    void SetPaused(bool paused) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        const double now = MonotonicSeconds();
        // Only a real change counts: pausing twice would otherwise add the same stretch twice.
        if (paused && !mPaused)
            mActiveBefore += now - mResumed;
        else if (!paused && mPaused)
            mResumed = now;
        mPaused = paused;
    }

private:
    const uint32_t mRate;
    std::mutex mLock;
    double mActiveBefore = 0.0;
    double mResumed = 0.0;
    // Starting paused keeps the zero in mResumed from being used before the first resume sets it.
    bool mPaused = true;
    std::atomic<uint64_t> mTaken{0};
};
} // namespace

std::string Sha256Hex(const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
    {
        // High half first, so the byte 0xA5 becomes "a5".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

RecordingSoundBackend::RecordingSoundBackend(const std::string& logFile)
{
    mLogsCalls = true;
    if (!logFile.empty())
        mFile = fopen(logFile.c_str(), "a");
}

RecordingSoundBackend::~RecordingSoundBackend()
{
    // Must come before the file is closed and while this class's overrides can still be called.
    ShutdownEvents();
    if (mFile)
        fclose(mFile);
}

SoundResult RecordingSoundBackend::StartOutput(const SoundConfig& config)
{
    return SOUND_OK;
}

double RecordingSoundBackend::Now()
{
    return mClock ? mClock(mClockUser) : MonotonicSeconds();
}

std::unique_ptr<StreamSink> RecordingSoundBackend::CreateStreamSink(const SoundStreamDesc& desc)
{
    return std::make_unique<ClockSink>(desc.mSampleRate);
}

void RecordingSoundBackend::OnProjectBytes(const void* data, uint32_t size)
{
    Record("ProjectBytes %u sha256=%s", size, Sha256Hex(data, size).c_str());
}

void RecordingSoundBackend::OnAudioBytes(const std::string& name, const uint8_t* data, size_t size)
{
    Record("AudioBytes %s %zu sha256=%s", name.c_str(), size, Sha256Hex(data, size).c_str());
}

void RecordingSoundBackend::LogCall(const std::string& line)
{
    // A long run keeps only the recent half of its calls in memory.
    if (mCallLog.size() >= kMaxLogLines)
        mCallLog.erase(mCallLog.begin(), mCallLog.begin() + kMaxLogLines / 2);
    mCallLog.push_back(line);
    if (mFile)
    {
        fprintf(mFile, "%s\n", line.c_str());
        // Flushed at each line, so the file is complete up to the last call if the process dies.
        fflush(mFile);
    }
}
