#pragma once

// Bug reports: the player's description with the settings, logs, profiler
// trace and matching saves, packed and uploaded on a thread of its own.
// Owned by the application; the null back-end (null/nullnetwork.h) files
// nothing, curl/curlbugreporter.h posts over libcurl.

#include "systemlib/polymorphicbase.h"

#include <string>
#include <vector>

class BugReporter : public PolymorphicBase
{
public:
    // Starts a report unless one is running.
    virtual void FileBugReport(const std::string& description) = 0;
    virtual bool IsBugReportRunning() const = 0;
    // A report ran to its end and succeeded.
    virtual bool DidBugReportSucceed() const = 0;
    // The code the service gave the finished report; empty while one runs,
    // when none was filed, and as long as the service's answer carries none.
    virtual std::string GetBugReportUserCode() const { return std::string(); }
};

// Whether a file name matches a name pattern, both lower-cased: characters
// match themselves, and "{...}" matches the longest run (possibly empty) of
// the characters it lists, where "\d" stands for the digits, "\a" for the
// letters a-z and "\\" for a backslash. Any other escape, or an unclosed
// "{", fails the match; so does a name that ends before the pattern.
bool MatchesNamePattern(const char* pattern, const char* name);

// The user-folder files a report carries.
const std::vector<std::string>& GetBugReportUserFilePatterns();
// The save files a report carries on a build of that branch: on any branch
// but "release" each pattern lies in the branch's folder (the
// downloadable-content beta branch shares its folder with its release).
std::vector<std::string> GetBugReportSavePatterns(const std::string& branch);
