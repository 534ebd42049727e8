#pragma once

// The event system with no output: what the tests check. Projects and audio
// are read and checked as for output; events live for their length on a
// clock (the monotonic clock, or one a test gives); categories keep their
// volumes; filters, reverb and the listener are kept; each user stream is
// pulled by its thread at its nominal rate, its position counting what was
// taken. Every call goes to a call log in memory, and to a file when a path
// is given.

#include "soundlib/eventsystem.h"

#include <cstdio>
#include <string>
#include <vector>

class RecordingSoundBackend : public EventSystem
{
public:
    // Seconds on the event clock.
    using Clock = double (*)(void* user);

    explicit RecordingSoundBackend(const std::string& logFile = std::string());
    ~RecordingSoundBackend() override;

    const char* GetName() const override { return "recording"; }

    // A clock of the caller's for the event lifetimes; null goes back to the
    // monotonic clock.
    void SetClock(Clock clock, void* user)
    {
        mClock = clock;
        mClockUser = user;
    }
    // Call logging on or off (on from the start).
    void SetLogging(bool on) { mLogsCalls = on; }
    const std::vector<std::string>& GetCallLog() const { return mCallLog; }
    void ClearCallLog() { mCallLog.clear(); }

protected:
    SoundResult StartOutput(const SoundConfig& config) override;
    double Now() override;
    bool KeepsSamples() const override { return false; }
    std::unique_ptr<StreamSink> CreateStreamSink(const SoundStreamDesc& desc) override;
    void OnProjectBytes(const void* data, uint32_t size) override;
    void OnAudioBytes(const std::string& name, const uint8_t* data, size_t size) override;
    void LogCall(const std::string& line) override;

private:
    static constexpr size_t kMaxLogLines = 65536;
    std::vector<std::string> mCallLog;
    FILE* mFile = nullptr;
    Clock mClock = nullptr;
    void* mClockUser = nullptr;
};

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, size_t size);
