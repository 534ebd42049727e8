#include "wildlorn/application.h"

#include "scriptlib/scriptinterrupt.h"
#include "systemlib/messages.h"
#include "systemlib/process.h"

namespace
{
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

// Read by the leak checker of sanitizer builds (unused otherwise): SDL's
// start-up looks for the desktop bus, and with an X display libdbus keeps a
// read buffer of that lookup until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
