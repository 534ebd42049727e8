#include "systemlib/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

std::string GetExecutablePath()
{
    // The kernel's link to the file the process was started from.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return std::string();
    return std::string(path, size_t(length));
}

bool IsDebuggerAttached()
{
    // An attached debugger shows up as a tracer in /proc/self/status.
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof(line), status))
        if (strncmp(line, "TracerPid:", 10) == 0)
        {
            attached = atoi(line + 10) != 0;
            break;
        }
    fclose(status);
    return attached;
}

void BreakIntoDebugger()
{
    // A breakpoint for an attached debugger; without one SIGTRAP ends the process.
    raise(SIGTRAP);
}
