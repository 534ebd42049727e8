#pragma once

// The metrics client: the addresses of the services that receive the game's
// reports, chosen once from the build's branch, the key every metrics report
// carries, and the outlet for messages to an embedded web front end (which
// this platform does not have). The report senders build the bodies and
// post them through the HTTP client. One object per process, made by the
// application from the deployment settings; a client made without them has
// no address, and nothing is sent.

#include "systemlib/polymorphicbase.h"

#include <string>

// The services' hosts ("name" or "name:port"), deployment settings that no
// script can read or change. An empty or malformed host leaves its
// addresses empty.
struct MetricsHosts
{
    std::string metrics;       // production metric writes
    std::string clientService; // production statistics queries
    std::string stagingAnalytics;
    std::string internalAnalytics;
    std::string crash; // script error reports, every branch
};

class MetricsClient : public PolymorphicBase
{
public:
    // No hosts and no key: every address is empty.
    MetricsClient() = default;
    // Addresses by branch, all HTTPS:
    //   "release": metrics host "/write", client-service host "/analysisCL";
    //   "staging": staging analytics host, both paths;
    //   any other: internal analytics host, both paths;
    //   every branch: crash host "/submitCrash".
    // The metric-write and analysis addresses stay empty without a client
    // key of 32 letters and digits (every report to them carries it). Logs
    // where the reports go, never the key.
    MetricsClient(const std::string& branch, const MetricsHosts& hosts, const std::string& clientKey);

    // Kept for the record: the senders are gated by the player's
    // data-collection agreement, not by this flag.
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }

    // Empty when nothing may be sent there.
    const std::string& GetMetricWriteUrl() const { return mMetricWriteUrl; }
    const std::string& GetAnalysisUrl() const { return mAnalysisUrl; }
    const std::string& GetCrashReportUrl() const { return mCrashReportUrl; }
    // The key of the "clientKey" member; empty when there is none.
    const std::string& GetClientKey() const { return mClientKey; }

    // A message for the web front end: accepted and discarded.
    void SendJSMessage(const std::string& message) {}

    // Whether the text is a host the client addresses.
    static bool IsValidHost(const std::string& host);

private:
    bool mEnabled = false;
    std::string mMetricWriteUrl;
    std::string mCrashReportUrl;
    std::string mAnalysisUrl;
    std::string mClientKey;
};
