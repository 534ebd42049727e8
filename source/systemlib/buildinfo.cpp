/*
 * Answers fixed facts about the build and logs memory figures, on request or periodically. The
 * stored branch text and the report interval are the only state held here; the elapsed time lives
 * in the timer that GetMemoryReportTimer returns. SetMemoryReportInterval turns the periodic
 * report on, and UpdateMemoryReport then polls that timer and calls LogMemoryStatus in its compact
 * form.
 */
#include "systemlib/buildinfo.h"

#include "systemlib/logger.h"
#include "systemlib/memorystatus.h"
#include "systemlib/timer.h"

#include <cstdio>
#include <cstring>

namespace
{
const char* sStoredBranch = "release";
int32_t sReportInterval = 0;

} // namespace

int32_t GetAppVersionNumber()
{
    // GetAppVersion holds the same number as a separate text literal, so the two must be changed
    // together.
    return 341281;
}
const char* GetAppVersion()
{
    return "341281";
}
const char* GetAppBuildDate()
{
    return "764";
}
uint64_t GetBuildTimestamp()
{
    return 1559784319ull;
}
std::string GetBranchName()
{
    // Only this exact name is shortened; any other branch ending in "_beta" is returned unchanged.
    if (strcmp(sStoredBranch, "dlc_mirefeld_beta") == 0)
        return "dlc_mirefeld";
    return sStoredBranch;
}
const char* GetAppRegion()
{
    return "NONE";
}
const char* GetBuildConfiguration()
{
    return "PRODUCTION";
}
const char* GetPlatformName()
{
    return "WIN32_STEAM";
}

void SetStoredBranchForTesting(const char* branch)
{
    // Only the pointer is kept, so the caller's text must stay alive for as long as GetBranchName
    // may read it.
    sStoredBranch = branch ? branch : "release";
}

void LogMemoryStatus(bool compact)
{
    const SystemMemory s = QuerySystemMemory();
    ProcessMemory p;
    const bool haveProcess = QueryProcessMemory(p);
    constexpr unsigned long long MiB = 1 << 20, KiB = 1 << 10;
    // Process figures are divided down to whole units, so 1.9 MiB prints as 1m. The system figures
    // bypass these helpers and are printed as QuerySystemMemory returned them.
    auto m = [](unsigned long long bytes) { return static_cast<unsigned>(bytes / MiB); };
    auto k = [](unsigned long long bytes) { return static_cast<unsigned>(bytes / KiB); };
    if (compact)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "[SYSMEM]%ld%% - PH:%lldm/%lldm PG:%lldm/%lldm VRT:%lldm/%lldm XM:%lldm",
                   s.mLoad, s.mPhysAvail, s.mPhysTotal, s.mPageAvail, s.mPageTotal, s.mVirtAvail, s.mVirtTotal,
                   s.mExtendedAvail);
        if (haveProcess)
            LogMessage(LOG_INFO, LOG_GENERAL, "[PRCMEM]PWS:%um WS:%um PPU:%uk PU %uk PNU:%uk NU:%uk PF:%um PPF:%um",
                       m(p.mPeakWorkingSet), m(p.mWorkingSet), k(p.mPeakPagedPool), k(p.mPagedPool),
                       k(p.mPeakNonPagedPool), k(p.mNonPagedPool), m(p.mPageFileUsage), m(p.mPeakPageFileUsage));
        return;
    }
    LogMessage(LOG_INFO, LOG_GENERAL,
               "\nSystem Memory:\n\tMemory Load: %ld%%\n\tAvailable Physical Memory: %lldm/%lldm\n\tAvailable Page "
               "File: %lldm/%lldm\n\tAvailable Virtual Memory: %lldm/%lldm\n\tAvailable Extended Virtual Memory: %lldm",
               s.mLoad, s.mPhysAvail, s.mPhysTotal, s.mPageAvail, s.mPageTotal, s.mVirtAvail, s.mVirtTotal,
               s.mExtendedAvail);
    if (haveProcess)
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "\nProcess Memory:\n\tPeak Working Set Size: %um\n\tWorking Set Size: %um\n\tQuota Peak Page Pool "
                   "Usage: %uk\n\tQuota Page Pool Usage: %uk\n\tQuota Peak Non Paged Pool Usage:%uk\n\tQuota Non Paged "
                   "Pool Usage: %uk\n\tPage File Usage: %um\n\tPeak Page File Usage: %um",
                   m(p.mPeakWorkingSet), m(p.mWorkingSet), k(p.mPeakPagedPool), k(p.mPagedPool), k(p.mPeakNonPagedPool),
                   k(p.mNonPagedPool), m(p.mPageFileUsage), m(p.mPeakPageFileUsage));
}

void SetMemoryReportInterval(int32_t seconds)
{
    // The timer may have run on while reporting was off; without this reset the first update could
    // report at once. Going from 60 to 10 seconds with 25 elapsed does not reset, so the next
    // update reports.
    if (sReportInterval == 0 && seconds != 0)
        GetMemoryReportTimer().Reset();
    sReportInterval = seconds;
}

int32_t GetMemoryReportInterval()
{
    return sReportInterval;
}

void UpdateMemoryReport()
{
    // The zero test comes first because any elapsed time would satisfy an interval of 0 and log on
    // every call.
    if (sReportInterval != 0 && GetMemoryReportTimer().GetElapsedSeconds() >= sReportInterval)
    {
        // Restarting from now means missed intervals are not made up: a 35-second stall at an
        // interval of 10 gives one report, not three.
        GetMemoryReportTimer().Reset();
        LogMemoryStatus(true);
    }
}
