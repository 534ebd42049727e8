#include "systemlib/buildinfo.h"

#include "systemlib/logger.h"
#include "systemlib/timer.h"

#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

namespace
{
const char* sStoredBranch = "release";
int32_t sReportInterval = 0;

struct SystemMemory
{
    long mLoad = 0;
    long long mPhysAvail = 0, mPhysTotal = 0;
    long long mPageAvail = 0, mPageTotal = 0;
    long long mVirtAvail = 0, mVirtTotal = 0;
    long long mExtendedAvail = 0;
};

// Process counters in bytes; pool counters have no Linux equivalent and stay 0.
struct ProcessMemory
{
    unsigned long long mPeakWorkingSet = 0, mWorkingSet = 0;
    unsigned long long mPeakPagedPool = 0, mPagedPool = 0;
    unsigned long long mPeakNonPagedPool = 0, mNonPagedPool = 0;
    unsigned long long mPageFileUsage = 0, mPeakPageFileUsage = 0;
};

// Reads "<key>: <n> kB" fields of a /proc file, in bytes; false when the file is unreadable.
bool ReadProcFields(const char* path, const char* const* keys, unsigned long long* values, int count)
{
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    char line[256];
    while (fgets(line, sizeof(line), file))
    {
        for (int i = 0; i < count; ++i)
        {
            size_t keyLength = strlen(keys[i]);
            if (strncmp(line, keys[i], keyLength) == 0 && line[keyLength] == ':')
            {
                unsigned long long kib = 0;
                if (sscanf(line + keyLength + 1, "%llu", &kib) == 1)
                    values[i] = kib * 1024ull;
            }
        }
    }
    fclose(file);
    return true;
}

SystemMemory QuerySystemMemory()
{
    SystemMemory m;
    const char* keys[] = {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree", "CommitLimit", "Committed_AS"};
    unsigned long long v[6] = {};
    if (!ReadProcFields("/proc/meminfo", keys, v, 6))
    {
        struct sysinfo info;
        if (sysinfo(&info) == 0)
        {
            v[0] = static_cast<unsigned long long>(info.totalram) * info.mem_unit;
            v[1] = static_cast<unsigned long long>(info.freeram) * info.mem_unit;
            v[2] = static_cast<unsigned long long>(info.totalswap) * info.mem_unit;
            v[3] = static_cast<unsigned long long>(info.freeswap) * info.mem_unit;
        }
    }
    constexpr long long MiB = 1 << 20;
    m.mPhysTotal = static_cast<long long>(v[0] / MiB);
    m.mPhysAvail = static_cast<long long>(v[1] / MiB);
    // The page file is physical memory plus swap, as the platform counts it.
    m.mPageTotal = static_cast<long long>((v[0] + v[2]) / MiB);
    m.mPageAvail = static_cast<long long>((v[1] + v[3]) / MiB);
    m.mVirtTotal = static_cast<long long>(v[4] / MiB);
    m.mVirtAvail = v[4] > v[5] ? static_cast<long long>((v[4] - v[5]) / MiB) : 0;
    m.mLoad = v[0] ? static_cast<long>(100 - (v[1] * 100) / v[0]) : 0;
    return m;
}

bool QueryProcessMemory(ProcessMemory& p)
{
    const char* keys[] = {"VmHWM", "VmRSS", "VmPeak", "VmSize", "VmSwap"};
    unsigned long long v[5] = {};
    if (!ReadProcFields("/proc/self/status", keys, v, 5))
        return false;
    p.mPeakWorkingSet = v[0];
    p.mWorkingSet = v[1];
    p.mPageFileUsage = v[3];
    p.mPeakPageFileUsage = v[2];
    return true;
}
} // namespace

int32_t GetAppVersionNumber()
{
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
    sStoredBranch = branch ? branch : "release";
}

void LogMemoryStatus(bool compact)
{
    const SystemMemory s = QuerySystemMemory();
    ProcessMemory p;
    const bool haveProcess = QueryProcessMemory(p);
    constexpr unsigned long long MiB = 1 << 20, KiB = 1 << 10;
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
    if (sReportInterval != 0 && GetMemoryReportTimer().GetElapsedSeconds() >= sReportInterval)
    {
        GetMemoryReportTimer().Reset();
        LogMemoryStatus(true);
    }
}
