#include "wildlorn/application.h"

#include "scriptlib/scriptinterrupt.h"
#include "systemlib/messages.h"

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
    // A script that never returns must not keep a quit signal from ending the run.
    SetQuitSignalListener(&InterruptRunningScript);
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
