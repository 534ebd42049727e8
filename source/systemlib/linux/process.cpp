#include "systemlib/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int RunProcessAndWait(const std::string& commandLine)
{
    char* argv[] = {const_cast<char*>(commandLine.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, commandLine.c_str(), nullptr, nullptr, argv, environ) != 0)
    {
        printf("ERROR: Could not run '%s'!\n", commandLine.c_str());
        return -1;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return 0;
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
