#pragma once

// The process's logger writing to a file of a temporary folder, quiet on
// standard output, for a test that reads back what was logged.

#include "support/tempfolder.h"
#include "systemlib/logger.h"

#include <string>

// How often a text stands in another.
inline size_t CountOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class LogCapture
{
public:
    LogCapture()
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
    }
    ~LogCapture() { sLogger = nullptr; }
    std::string Text() const { return TempFolder::Read(mFolder / "log.txt"); }
    size_t Count(const std::string& needle) const { return CountOf(Text(), needle); }

private:
    TempFolder mFolder{false};
    Logger mLogger;
};
