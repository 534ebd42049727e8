#pragma once

// The memory status of the system and the process as the memory report logs
// it (the Linux back-end reads /proc).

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

// The system's memory in MiB (load in percent).
SystemMemory QuerySystemMemory();
// The process's counters; false when they cannot be read.
bool QueryProcessMemory(ProcessMemory& out);
