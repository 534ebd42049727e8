#pragma once

#include "systemlib/polymorphicbase.h"

#include <string>

// What the script host needs of platform services that live outside it: the
// browser, the user id, and the crash-report address. The application makes
// one object at start-up and hands it down in the engine's services to each
// script host; every operation may be called from the main thread and from
// the world-generation thread, so implementations must be safe there. The
// defaults open nothing and report nowhere.
class ScriptServices : public PolymorphicBase
{
public:
    // Opens a web address (already checked to be http or https) in the
    // user's browser.
    virtual void OpenUrl(const std::string& url);
    // The platform's id of the playing user, for script error reports.
    virtual std::string GetPlatformUserId();
    // The metrics service's crash-report address ("/submitCrash"); empty when
    // reports are not sent.
    virtual std::string GetCrashReportUrl();
};
