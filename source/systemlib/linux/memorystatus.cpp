/*
 * Reports memory use from /proc, in MiB for the whole system and in bytes for this process. Both
 * queries share one field reader that stores only the keys it finds into zeroed arrays, so an
 * absent field reads as 0. When /proc is unreadable, the system query turns to sysinfo, while the
 * process query returns false and leaves its output untouched.
 */
#include "systemlib/memorystatus.h"

#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

namespace
{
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
            // The colon test keeps a key from matching a longer name that begins with it.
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

} // namespace

SystemMemory QuerySystemMemory()
{
    SystemMemory m;
    const char* keys[] = {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree", "CommitLimit", "Committed_AS"};
    unsigned long long v[6] = {};
    // sysinfo has no commit figures, so the virtual totals stay 0 on this path.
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
    // Overcommitting can push the committed amount past the limit, where the unsigned subtraction
    // would wrap.
    m.mVirtAvail = v[4] > v[5] ? static_cast<long long>((v[4] - v[5]) / MiB) : 0;
    // Percentage in use: 4000 available of 16000 gives 100 - 25 = 75.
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
