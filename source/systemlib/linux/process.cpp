#include "systemlib/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
