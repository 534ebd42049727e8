/*
 * Formats each log line once into a shared buffer under the lock, then sends it to the console and
 * the file, each by its own threshold. Lines logged before the first file opens are held in memory
 * and written when it does. Lines the file refuses are counted, and the count is written ahead of
 * the next line it accepts. The log can also be read back from disk, trimmed to its recent part.
 */
#include "systemlib/logger.h"

#include "systemlib/folders.h"
#include "systemlib/profiler.h"
#include "systemlib/userfolders.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>

Logger* sLogger = nullptr;

namespace
{
int64_t WallClockSeconds()
{
    return static_cast<int64_t>(time(nullptr));
}
} // namespace

Logger::Logger() : mTimeSource(&WallClockSeconds), mStartTime(WallClockSeconds())
{
    mBuffer[0] = '\0';
    // Building a logger clears the global pointer, so it has to be assigned after construction for
    // LogMessage to reach it.
    sLogger = nullptr;
}

Logger::~Logger()
{
    ScopedCriticalSection lock(&mLock);
    if (mFile)
    {
        fclose(mFile);
        mFile = nullptr;
    }
}

void Logger::SetTimeSource(TimeSource source)
{
    ScopedCriticalSection lock(&mLock);
    // A null source restores the wall clock. The start time is taken again from the new source,
    // since times from two clocks cannot be subtracted.
    mTimeSource = source ? source : &WallClockSeconds;
    mStartTime = mTimeSource();
}

void Logger::Log(int32_t level, uint32_t channels, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(level, channels, format, args);
    va_end(args);
}

void Logger::LogV(int32_t level, uint32_t channels, const char* format, va_list args)
{
    // Passes when at least one output wants the level and at least one channel bit is in the mask.
    // With a file threshold of 2 and a console threshold of 0, a warning passes here but reaches
    // only the console.
    if (!((level >= mFileThreshold || level >= mConsoleThreshold) && (channels & mChannelMask)))
        return;

    ProfileScope profile("Logging", __FILE__, __LINE__);
    ScopedCriticalSection lock(&mLock);
    int64_t elapsed = mTimeSource() - mStartTime;
    // The wall clock can be set back, which would make the elapsed time negative.
    if (elapsed < 0)
        elapsed = 0;
    // Hours wrap after a day: 90061 seconds, or 25 h 1 min 1 s, shows as [01:01:01].
    const int hours = static_cast<int>((elapsed / 3600) % 24);
    const int minutes = static_cast<int>((elapsed / 60) % 60);
    const int seconds = static_cast<int>(elapsed % 60);
    // The prefix takes 12 characters and its terminator is overwritten by the message. 12 + 32756
    // is exactly the buffer's 32768 bytes, so the three constants have to change together.
    snprintf(mBuffer, kPrefixLength + 1, "[%02d:%02d:%02d]: ", hours, minutes, seconds);

    // A message of kFormatLimit characters or more is cut one short of it.
    vsnprintf(mBuffer + kPrefixLength, kFormatLimit, format, args);
    mBuffer[kBufferSize - 1] = '\0';

    if (level >= mConsoleThreshold)
    {
        fputs(mBuffer, stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    // Lines are held only until a file has opened once, and the oldest 256 win. After a failed
    // reopen they are no longer kept for the file.
    if (level >= mFileThreshold && mFile)
        WriteToFile();
    else if (level >= mFileThreshold && !mFileEverOpened && mEarlyLines.size() < kEarlyLines)
        mEarlyLines.emplace_back(mBuffer);
}

bool Logger::PutFileLine(const char* line)
{
    // Flushing each line brings a write error to light here, while it is still known which line
    // was lost.
    if (fputs(line, mFile) >= 0 && fputc('\n', mFile) != EOF && fflush(mFile) == 0)
        return true;
    // Saved first, because the calls below may change errno.
    mFileError = errno;
    // Whatever of the line stayed buffered is dropped, so the count of lost
    // lines is exact and a later flush does not bring back half a line.
    clearerr(mFile);
    DiscardOpenFileBuffer(mFile);
    return false;
}

// Under the lock. A failure to write the file would show nowhere, so it goes
// to standard error, and into the file once the file takes lines again.
void Logger::WriteToFile()
{
    if (mLostFileLines > 0)
    {
        char note[256];
        // The note borrows the time prefix of the line now in mBuffer. After three losses it could
        // read "[00:01:05]: Lines the log file could not take: 3 (No space left on device)".
        snprintf(note, sizeof(note), "%.*sLines the log file could not take: %u (%s)", static_cast<int>(kPrefixLength),
                 mBuffer, mLostFileLines, strerror(mFileError));
        if (!PutFileLine(note))
        {
            // The current line was not even tried, so it counts as lost too.
            ++mLostFileLines;
            return;
        }
        mLostFileLines = 0;
    }
    if (PutFileLine(mBuffer))
        return;
    // Only the first loss of a run is reported; the count returns to zero once a note gets through
    // or a log file is opened anew.
    if (mLostFileLines++ == 0)
        fprintf(stderr, "Could not write the log file %s: %s\n", ExpandPath(mLogPath).c_str(), strerror(mFileError));
}

void Logger::OpenLogFile(const std::string& path, const std::string& backupPath)
{
    int openError = 0;
    bool opened;
    {
        ScopedCriticalSection lock(&mLock);
        if (mFile)
        {
            fclose(mFile);
            mFile = nullptr;
        }
        // On a first run the user folder does not exist yet; without it the
        // first run's log, the one most likely to be needed, would be lost.
        CreateFoldersForFile(path);
        // The copy has to be made before the open below, which empties the file.
        if (!backupPath.empty())
        {
            mBackupPath = backupPath;
            CopyFileContents(path.c_str(), backupPath.c_str());
        }
        mFile = FOpen(path.c_str(), "wt");
        openError = errno;
        opened = mFile != nullptr;
        mLostFileLines = 0;
        mLogPath = path;
        if (opened && !mFileEverOpened)
        {
            // What went wrong before the file existed (a damaged platform
            // configuration, say) belongs in it as much as what follows.
            mFileEverOpened = true;
            // These lines already carry the time prefix from when they were logged.
            for (const std::string& line : mEarlyLines)
                PutFileLine(line.c_str());
            mEarlyLines.clear();
            mEarlyLines.shrink_to_fit();
        }
    }
    // Reported outside the locked block, as Log takes the lock itself. If no file has opened yet,
    // the warning can join the early lines and reach the first file that does.
    if (!opened)
    {
        const std::string shown = ExpandPath(path);
        fprintf(stderr, "Could not open the log file %s: %s\n", shown.c_str(), strerror(openError));
        Log(LOG_WARNING, LOG_GENERAL, "Could not open the log file %s: %s", shown.c_str(), strerror(openError));
    }
}

void Logger::ReadLogLines(std::vector<std::string>& out, size_t n, bool dropLastScriptError) const
{
    out.clear();
    FILE* file = FOpen(mLogPath.c_str(), "rb");
    if (!file)
        return;
    std::deque<std::string> lines;
    std::string line;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        for (size_t i = 0; i < got; ++i)
        {
            if (chunk[i] == '\n')
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(std::move(line));
                // A moved-from string has no guaranteed content, so it is emptied before the next
                // line is gathered.
                line.clear();
            }
            else
                line.push_back(chunk[i]);
        }
    }
    // Keeps a last line that has no newline.
    if (!line.empty())
        lines.push_back(std::move(line));
    fclose(file);

    if (dropLastScriptError)
    {
        // Cuts back to the last traceback header, then removes the header and the line before it.
        // From A, B, error, header, frame, only A and B remain.
        while (!lines.empty() && lines.back() != "LUA ERROR stack traceback:")
            lines.pop_back();
        if (lines.size() >= 2)
        {
            lines.pop_back();
            lines.pop_back();
        }
    }

    std::deque<std::string> critical;
    // Blank lines count towards n but are skipped on output, while the critical lines come on top
    // of n. With n = 2, the lines "[CRITICAL] a", b, c, d give "[CRITICAL] a", c, d.
    while (lines.size() > n)
    {
        if (lines.front().rfind("[CRITICAL]", 0) == 0)
            critical.push_back(std::move(lines.front()));
        lines.pop_front();
    }
    for (auto& l : critical)
        if (!l.empty())
            out.push_back(std::move(l));
    for (auto& l : lines)
        if (!l.empty())
            out.push_back(std::move(l));
}

void Logger::GetRecentLog(std::string& out, size_t n, bool dropLastScriptError) const
{
    std::vector<std::string> lines;
    ReadLogLines(lines, n, dropLastScriptError);
    out.clear();
    for (const auto& l : lines)
    {
        out += l;
        out += '\n';
    }
}

void LogMessage(int32_t level, uint32_t channels, const char* format, ...)
{
    if (!sLogger)
        return;
    va_list args;
    va_start(args, format);
    // Goes to LogV because a started va_list cannot be handed on as variable arguments.
    sLogger->LogV(level, channels, format, args);
    va_end(args);
}
