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
