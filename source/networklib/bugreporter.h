#pragma once

// Bug reports: a report of the description, the platform, the user and the
// user folder, packed and uploaded on a thread of its own. Owned by the
// application; the null back-end (null/nullnetwork.h) files nothing.

#include "systemlib/polymorphicbase.h"

class BugReporter : public PolymorphicBase
{
public:
    // Starts a report unless one is running.
    virtual void FileBugReport(const char* description) = 0;
    virtual bool IsBugReportRunning() const = 0;
    // A report ran to its end and succeeded.
    virtual bool DidBugReportSucceed() const = 0;
};
