#pragma once

// The distribution platform the game runs under: the signed-in user, the
// user's statistics, the installed downloadable content, the deployment
// settings of the online services, and the pump where the platform's call
// results arrive. One object per process, made by the application
// (CreateDistributionPlatform), started first among the services and shut
// down last. The base class is the behaviour of a platform with none of
// these (null/nulldistributionplatform.h); the local platform of this build
// is steam/localplatform.h. Main thread only.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <map>
#include <string>

class PlatformWorkshop;
class RemoteStorage;

class DistributionPlatform : public PolymorphicBase
{
public:
    // The platform's start-up: 0 lets start-up go on; any other value becomes
    // the process exit code at once.
    virtual int Initialize(int argc, char** argv) { return 0; }
    // Runs the platform's pending call results, once per main-loop update.
    virtual void Update() {}
    // Stores the user's statistics and shuts the platform down; 0.
    virtual int Shutdown() { return 0; }
    // True ends the main loop.
    virtual bool IsQuitRequested() { return false; }
    // Fills the map from content id to folder with the installed
    // downloadable content.
    virtual void GetInstalledContent(std::map<uint32_t, std::string>& content) {}

    // The signed-in user's 64-bit id; false when no user is signed in.
    virtual bool GetUserId(uint64_t& id) { return false; }
    // The signed-in user's name; empty without one.
    virtual std::string GetUserName() { return std::string(); }
    // Sets one of the user's statistics (stored at shutdown); false when the
    // platform has no statistics.
    virtual bool SetStat(const std::string& name, float value) { return false; }
    // A deployment setting of the online services (the metrics client's
    // hosts and key among them): configuration of the installation that no
    // script can read or change. Empty when it is not set.
    virtual std::string GetServiceSetting(const std::string& key) { return std::string(); }
    // The platform's workshop (steam/platformworkshop.h); null without one.
    virtual PlatformWorkshop* GetWorkshop() { return nullptr; }
    // The platform's remote (cloud) file store (steam/remotestorage.h); null
    // while the platform is not running or has none.
    virtual RemoteStorage* GetRemoteStorage() { return nullptr; }
};

// The platform object of this build; the caller owns it.
DistributionPlatform* CreateDistributionPlatform();

// The distribution platform's name, "STEAM"; it names the settings section that
// holds the platform's options (DISABLECLOUD among them).
const char* GetDistributionPlatformName();

// The product's id on the distribution platform, a constant of the build.
uint32_t GetDistributionPlatformAppId();

// The user id as scripts and reports see it: the low 32 bits of the 64-bit
// id (the account number) as a signed decimal, followed by "@steam".
std::string FormatPlatformUserId(uint64_t id);
// The account number as the signed 32-bit number the scripts see, the same
// number as in FormatPlatformUserId.
int32_t GetPlatformAccountNumber(uint64_t id);

// The platform user id of the platform's signed-in user; empty without one.
std::string GetPlatformUserId(DistributionPlatform& platform);

// The metrics client key: 32 ASCII letters and digits from the deployment
// settings ("metrics_client_key"). Empty when it is missing or not of that
// form (a line says so; the key itself is never logged).
std::string GetMetricsClientKey(DistributionPlatform& platform);

// The platform's warning hook: logs the text as data, whatever its severity.
void LogPlatformWarning(int severity, const char* text);
