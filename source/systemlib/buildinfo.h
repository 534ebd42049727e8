#pragma once

#include <cstdint>
#include <string>

// Constant facts about the build.
int32_t GetAppVersionNumber();
const char* GetAppVersion();
const char* GetAppBuildDate();
uint64_t GetBuildTimestamp();
// The branch, reported without the "_beta" of the downloadable-content beta branch.
std::string GetBranchName();
const char* GetAppRegion();
const char* GetBuildConfiguration();
const char* GetPlatformName();

// Test seam: the stored branch text.
void SetStoredBranchForTesting(const char* branch);

// Logs the system and process memory status, compact on one line each or long.
void LogMemoryStatus(bool compact);
// 0 stops the periodic report; changing a running interval keeps the timer.
void SetMemoryReportInterval(int32_t seconds);
int32_t GetMemoryReportInterval();
// Called once per frame: logs the compact status when the interval has passed.
void UpdateMemoryReport();
