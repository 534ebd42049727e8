#include "networklib/metricsclient.h"

#include "systemlib/logger.h"

namespace
{
bool IsClientKey(const std::string& key)
{
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// "https://" + host + path, or empty for a host the client does not address.
std::string Address(const std::string& host, const char* path, const char* what)
{
    // A host left unset gives no warning, unlike a malformed one.
    if (host.empty())
        return std::string();
    if (!MetricsClient::IsValidHost(host))
    {
        LogMessage(LOG_WARNING, LOG_NETWORK,
                   "MetricsClient: the %s host '%s' is not a host name; nothing is sent there", what, host.c_str());
        return std::string();
    }
    return "https://" + host + path;
}
} // namespace

bool MetricsClient::IsValidHost(const std::string& host)
{
    if (host.empty() || host.size() > 255 || host[0] == '-' || host[0] == '.')
        return false;
    // No '/', '@', '?' or space gets through, so the host text cannot add a path or a user part to
    // the address; ':' and the brackets admit a port or an IPv6 literal.
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

MetricsClient::MetricsClient(const std::string& branch, const MetricsHosts& hosts, const std::string& clientKey)
{
    // The defaults for every branch not matched below; the match is exact, so "Release" stays on
    // the internal host.
    const std::string* metricsHost = &hosts.internalAnalytics;
    const std::string* analysisHost = &hosts.internalAnalytics;
    if (branch == "release")
    {
        metricsHost = &hosts.metrics;
        analysisHost = &hosts.clientService;
    }
    else if (branch == "staging")
    {
        metricsHost = analysisHost = &hosts.stagingAnalytics;
    }
    // The error report carries the user's id and log lines: like every
    // other report it only travels encrypted.
    mCrashReportUrl = Address(hosts.crash, "/submitCrash", "crash");
    // The crash address is already set by now, so error reports do not depend on the key.
    if (IsClientKey(clientKey))
    {
        mClientKey = clientKey;
        mMetricWriteUrl = Address(*metricsHost, "/write", "metrics");
        mAnalysisUrl = Address(*analysisHost, "/analysisCL", "analysis");
    }
    else if (!clientKey.empty())
    {
        LogMessage(LOG_WARNING, LOG_NETWORK,
                   "MetricsClient: the client key is not 32 letters and digits; no metrics report is sent");
    }
    LogMessage(LOG_INFO, LOG_NETWORK, "MetricsClient: branch %s; metrics to %s, queries to %s, error reports to %s",
               branch.c_str(), mMetricWriteUrl.empty() ? "nowhere" : mMetricWriteUrl.c_str(),
               mAnalysisUrl.empty() ? "nowhere" : mAnalysisUrl.c_str(),
               mCrashReportUrl.empty() ? "nowhere" : mCrashReportUrl.c_str());
}
