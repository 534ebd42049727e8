#pragma once

// The message-of-the-day image: fetched through the HTTP client, cached in
// the data folder as the texture "images/motd.tex" (read through the "DEV"
// file system) under the setting [MISC] MOTD_IMG, and announced to the
// script object that asked. Owned by the application; the null back-end
// (null/nullnetwork.h) fetches nothing.

#include "systemlib/polymorphicbase.h"

#include <string>

// Who asked for the picture: the script object behind TheSim, which holds
// the script's callback. Main thread only.
class MOTDClient
{
public:
    virtual ~MOTDClient() = default;
    // A request completed. pictureExists: "images/motd.tex" is there now (the
    // script's callback is called, with ok, only then); ok: it is the
    // picture asked for; release: the callback is spent after this.
    virtual void OnMOTDImageComplete(bool pictureExists, bool ok, bool release) = 0;
};

class MOTDManager : public PolymorphicBase
{
public:
    // The script method Sim.GetMOTDImage, its arguments read by the caller.
    // With useCache the request completes at once; else, when the cached
    // picture exists under imageId, at once too; else the url is fetched
    // and the completion comes later, on the main thread.
    virtual void GetMOTDImage(MOTDClient* client, const std::string& url, bool useCache,
                              const std::string& imageId) = 0;
    // Drops every pending completion and forgets the client, so that none
    // reaches a script object that is going away.
    virtual void ClearCallback() = 0;
};
