// The metrics client's addresses by branch, and what it sends nowhere.

#include "networklib/metricsclient.h"
#include "systemlib/logger.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace
{
// 32 hex digits in both letter cases, a form the client accepts as a good key.
const char* const kKey = "0123456789abcdefABCDEF0123456789";

// The five hosts all differ, so an address shows which field it was built from.
MetricsHosts AllHosts()
{
    MetricsHosts hosts;
    hosts.metrics = "metrics.example:443";
    hosts.clientService = "client.example";
    hosts.stagingAnalytics = "staging.example";
    hosts.internalAnalytics = "127.0.0.1:8443";
    hosts.crash = "crash.example";
    return hosts;
}

class MetricsClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
    }
    // Clears the global before mLogger is destroyed. The logger, declared after the folder, then
    // goes before the folder that holds its log file.
    void TearDown() override { sLogger = nullptr; }
    std::string Log() const { return TempFolder::Read(mFolder / "log.txt"); }

    TempFolder mFolder{false};
    Logger mLogger;
};

// The release branch splits its traffic between two hosts, while staging sends both kinds to one.
// The match is exact: dev_feature, an empty name and Release with a capital all end up at the
// internal host.
TEST_F(MetricsClientTest, TheBranchChoosesTheEndpointsAndTheCrashAddressStaysTheSame)
{
    const struct
    {
        const char* branch;
        const char* write;
        const char* analysis;
    } cases[] = {
        {"release", "https://metrics.example:443/write", "https://client.example/analysisCL"},
        {"staging", "https://staging.example/write", "https://staging.example/analysisCL"},
        {"dev_feature", "https://127.0.0.1:8443/write", "https://127.0.0.1:8443/analysisCL"},
        {"", "https://127.0.0.1:8443/write", "https://127.0.0.1:8443/analysisCL"},
        {"Release", "https://127.0.0.1:8443/write", "https://127.0.0.1:8443/analysisCL"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.branch);
        const MetricsClient client(c.branch, AllHosts(), kKey);
        EXPECT_EQ(client.GetMetricWriteUrl(), c.write);
        EXPECT_EQ(client.GetAnalysisUrl(), c.analysis);
        EXPECT_EQ(client.GetCrashReportUrl(), "https://crash.example/submitCrash");
        EXPECT_EQ(client.GetClientKey(), kKey);
    }
    EXPECT_EQ(Log().find(kKey), std::string::npos) << "the key is never logged";
}

TEST_F(MetricsClientTest, WithoutHostsOrKeyNothingHasAnAddress)
{
    const MetricsClient unconfigured;
    EXPECT_EQ(unconfigured.GetMetricWriteUrl(), "");
    EXPECT_EQ(unconfigured.GetAnalysisUrl(), "");
    EXPECT_EQ(unconfigured.GetCrashReportUrl(), "");
    EXPECT_FALSE(unconfigured.IsEnabled());

    // Every metrics report carries the key: without a good one, none goes
    // out; the error report carries none and still has its address.
    for (const char* key : {"", "short", "0123456789abcdefABCDEF012345678!"})
    {
        SCOPED_TRACE(key);
        // The last key has the right length, 32, but ends in a character that is no hex digit, so
        // length alone does not make a key good.
        const MetricsClient client("release", AllHosts(), key);
        EXPECT_EQ(client.GetMetricWriteUrl(), "");
        EXPECT_EQ(client.GetAnalysisUrl(), "");
        EXPECT_EQ(client.GetClientKey(), "");
        EXPECT_EQ(client.GetCrashReportUrl(), "https://crash.example/submitCrash");
    }
    // These 16 characters also begin the last rejected key, so a key that is turned down must stay
    // out of the log too.
    EXPECT_EQ(Log().find("0123456789abcdef"), std::string::npos);

    // Here the key is good and the hosts are missing, which leaves the client without addresses
    // just the same.
    const MetricsClient release("release", MetricsHosts(), kKey);
    EXPECT_EQ(release.GetMetricWriteUrl(), "");
    EXPECT_EQ(release.GetCrashReportUrl(), "");
    EXPECT_NE(Log().find("metrics to nowhere, queries to nowhere, error reports to nowhere"), std::string::npos);
}

TEST_F(MetricsClientTest, AHostThatIsNoHostNameIsNotAddressed)
{
    // These would bring a path, a user name, a space or a second scheme into the address, or they
    // start with a dash or a dot. Both the check itself and a client built with such a host must
    // turn them down.
    for (const char* host : {"evil.example/path?x=", "user@evil.example", "a b", "http://x", "-x", ".x"})
    {
        SCOPED_TRACE(host);
        EXPECT_FALSE(MetricsClient::IsValidHost(host));
        MetricsHosts hosts;
        hosts.metrics = host;
        hosts.crash = host;
        const MetricsClient client("release", hosts, kKey);
        EXPECT_EQ(client.GetMetricWriteUrl(), "");
        EXPECT_EQ(client.GetCrashReportUrl(), "");
    }
    // A port and a bracketed IPv6 address may be part of a valid host.
    for (const char* host : {"localhost", "127.0.0.1:8443", "[::1]:443", "a-b.example.org"})
        EXPECT_TRUE(MetricsClient::IsValidHost(host)) << host;
}
} // namespace
