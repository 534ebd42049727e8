#pragma once

#include "systemlib/polymorphicbase.h"

#include <string>

// What the script host needs of engine services that live outside it: the
// file layer's reads, the platform's browser and user id, and the
// crash-report address. The application installs
// one object at start-up; every operation may be called from the main thread
// and from the world-generation thread, so implementations must be safe there.
// The defaults find no file, open nothing and report nowhere.
class ScriptServices : public PolymorphicBase
{
public:
    // Whole-file read on the active file systems (the file layer's FileOpen,
    // binary). False when the file is not there or cannot be read.
    virtual bool ReadWholeFile(const std::string& path, std::string& out);
    // Whether a stream open of the path on the data mount "DEV" finds it.
    virtual bool ExistsOnDataMount(const std::string& path);
    // Opens a web address (already checked to be http or https) in the
    // user's browser.
    virtual void OpenUrl(const std::string& url);
    // The platform's id of the playing user, for script error reports.
    virtual std::string GetPlatformUserId();
    // The metrics service's crash-report address ("/submitCrash"); empty when
    // reports are not sent.
    virtual std::string GetCrashReportUrl();
};

// The installed services (a default object until one is installed).
ScriptServices& GetScriptServices();
// Installs the services; null puts the defaults back. The object must outlive
// every script state.
void SetScriptServices(ScriptServices* services);
