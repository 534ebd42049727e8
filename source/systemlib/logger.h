#pragma once

#include "systemlib/criticalsection.h"
#include "systemlib/polymorphicbase.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// Severity levels.
enum LogLevel : int32_t
{
    LOG_INFO = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2,
};

// Channel bits; a call may name several.
enum LogChannel : uint32_t
{
    LOG_GENERAL = 1,
    LOG_RESERVED = 2,
    LOG_SIM = 4,
    LOG_RENDER = 8,
    LOG_RESOURCE = 16,
    LOG_GAME = 32,
    LOG_SOUND = 64,
    LOG_NETWORK = 128,
    LOG_ANIM = 1024,
};

// The one log of the process: every line goes to standard output and log.txt,
// stamped with the time since the logger was created.
class Logger : public PolymorphicBase
{
public:
    static constexpr size_t kBufferSize = 32768;
    static constexpr size_t kPrefixLength = 12;
    static constexpr size_t kFormatLimit = 32756;
    static constexpr size_t kEarlyLines = 256;

    Logger();
    ~Logger() override;

    // Formats one line printf-style and writes it where level and channel pass.
    void Log(int32_t level, uint32_t channels, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void LogV(int32_t level, uint32_t channels, const char* format, va_list args);

    // (Re)opens the log file; a non-empty backup path first receives a copy of
    // the current file. The lines logged before the first file opened (the
    // start-up's, at most kEarlyLines of them) are written into it first. The file's folders are created when missing.
    // A file that cannot be opened is reported on standard error and logged (lines then reach the console only). A line
    // the file fails to take is reported once on standard error; the next line it takes is preceded by one that says
    // how many were lost.
    void OpenLogFile(const std::string& path, const std::string& backupPath);

    // The last N lines of the log file, after the kept "[CRITICAL]" lines of its
    // older part; with dropLastScriptError the last script error and all after it
    // are left out.
    void ReadLogLines(std::vector<std::string>& out, size_t n, bool dropLastScriptError) const;
    void GetRecentLog(std::string& out, size_t n, bool dropLastScriptError) const;

    void SetFileThreshold(int32_t level) { mFileThreshold = level; }
    void SetConsoleThreshold(int32_t level) { mConsoleThreshold = level; }
    void SetChannelMask(uint32_t mask) { mChannelMask = mask; }
    uint32_t GetChannelMask() const { return mChannelMask; }
    const std::string& GetLogPath() const { return mLogPath; }

    // Test seam: the clock the elapsed-time prefix is measured with.
    using TimeSource = int64_t (*)();
    void SetTimeSource(TimeSource source);

private:
    void WriteToFile();
    bool PutFileLine(const char* line);

    FILE* mFile = nullptr;
    std::string mLogPath;
    std::string mBackupPath;
    mutable CriticalSection mLock;
    int32_t mFileThreshold = 0;
    int32_t mConsoleThreshold = 0;
    char mBuffer[kBufferSize];
    uint32_t mChannelMask = 0xFFFFFFFFu;
    TimeSource mTimeSource;
    int64_t mStartTime;
    std::vector<std::string> mEarlyLines; // logged before any file opened
    bool mFileEverOpened = false;
    uint32_t mLostFileLines = 0; // lines the file failed to take since it last took one
    int mFileError = 0;          // why the last of them failed
};

extern Logger* sLogger;

// Logs through sLogger when it exists; does nothing otherwise.
void LogMessage(int32_t level, uint32_t channels, const char* format, ...) __attribute__((format(printf, 3, 4)));
