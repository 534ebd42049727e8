/*
 * Supplies constant platform facts and turns what a DistributionPlatform object reports into a
 * user id text and a checked metrics key.
 */
#include "systemlib/distributionplatform.h"

#include "systemlib/logger.h"

#include <cctype>

const char* GetDistributionPlatformName()
{
    return "STEAM";
}

uint32_t GetDistributionPlatformAppId()
{
    // The local platform carries this one product.
    return 1;
}

int32_t GetPlatformAccountNumber(uint64_t id)
{
    // The inner cast drops the high 32 bits and the outer one reads the rest as signed, so
    // 0x1FFFFFFFF gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(id));
}

std::string FormatPlatformUserId(uint64_t id)
{
    return std::to_string(GetPlatformAccountNumber(id)) + "@steam";
}

std::string GetPlatformUserId(DistributionPlatform& platform)
{
    uint64_t id = 0;
    return platform.GetUserId(id) ? FormatPlatformUserId(id) : std::string();
}

std::string GetMetricsClientKey(DistributionPlatform& platform)
{
    const std::string key = platform.GetServiceSetting("metrics_client_key");
    // An unset key returns without the warning below.
    if (key.empty())
        return key;
    bool wellFormed = key.size() == 32;
    // The unsigned type keeps isalnum's argument in range, and the 0x80 limit refuses letters that
    // a locale might add.
    for (unsigned char c : key)
        wellFormed = wellFormed && isalnum(c) && c < 0x80;
    if (wellFormed)
        return key;
    LogMessage(LOG_WARNING, LOG_NETWORK, "The metrics client key is not 32 letters and digits; it is not used");
    return std::string();
}

void LogPlatformWarning(int severity, const char* text)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "%s", text ? text : "");
}
