#include "systemlib/assert.h"

#include "systemlib/process.h"

#include "systemlib/logger.h"

#include <cstdio>
#include <cstdlib>

void AssertFailed(const char* expression, int line, const char* file)
{
    // The stack-trace facility yields no frames, so the trace text is empty.
    const char* trace = "";
    if (sLogger)
        sLogger->Log(LOG_ERROR, LOG_GENERAL, "Assert failure '%s' at %s(%d): Trace follows...\n%s", expression, file,
                     line, trace);
    // Standard error stands in for the debugger output: it says why the program stopped.
    fprintf(stderr, "Assert failure '%s' at %s(%d): Trace follows...\n%s\n", expression, file, line, trace);
}

void BreakLogged(const char* file, int line, const char* message)
{
    char location[1024];
    snprintf(location, sizeof(location), "%s(%d) :", file, line);
    if (sLogger)
    {
        if (message)
            sLogger->Log(LOG_ERROR, LOG_GENERAL, "Break at: %s - %s", location, message);
        else
            sLogger->Log(LOG_ERROR, LOG_GENERAL, "Break at: %s", location);
    }
    fprintf(stderr, message ? "Break at: %s - %s\n" : "Break at: %s\n", location, message);
}

void StopProgram()
{
    fflush(stdout);
    fflush(stderr);
    BreakIntoDebugger();
    abort();
}
