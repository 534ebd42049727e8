#include "wildlorn/application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace
{
// An attached debugger shows up as a tracer in /proc/self/status.
bool IsDebuggerAttached()
{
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

int Run(int argc, char** argv)
{
    InstallQuitSignalHandlers();
    Application application;
    return RunMainLoop(application, argc, argv);
}
} // namespace

int main(int argc, char** argv)
{
    if (IsDebuggerAttached())
        return Run(argc, argv);
    try
    {
        return Run(argc, argv);
    }
    catch (...)
    {
        return -1;
    }
}
