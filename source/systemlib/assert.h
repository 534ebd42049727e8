#pragma once

// Assertion sites. A failed assertion is a programmer error: it is logged with
// its expression, file and line and the program stops. Code that can be reached
// by script arguments, data files or network answers must check and refuse
// instead of asserting (see VREFUSE).

// Logs "Assert failure '%s' at %s(%d): Trace follows...\n%s" at level 2.
void AssertFailed(const char* expression, int line, const char* file);

// Logs "Break at: %s" (message null) or "Break at: %s - %s".
void BreakLogged(const char* file, int line, const char* message);

// Stops the program: a breakpoint for an attached debugger, else the end of the process.
[[noreturn]] void StopProgram();

#define VASSERT(cond)                                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
        {                                                                                                              \
            AssertFailed(#cond, __LINE__, __FILE__);                                                                   \
            StopProgram();                                                                                             \
        }                                                                                                              \
    } while (0)

#define VBREAK()                                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        BreakLogged(__FILE__, __LINE__, nullptr);                                                                      \
        StopProgram();                                                                                                 \
    } while (0)

#define VBREAK_MSG(msg)                                                                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        BreakLogged(__FILE__, __LINE__, (msg));                                                                        \
        StopProgram();                                                                                                 \
    } while (0)

// For checks that outside input can reach: logs the assertion text like a
// failed assertion and evaluates to true when the caller must refuse the call.
#define VREFUSE(cond) (!(cond) && (AssertFailed(#cond, __LINE__, __FILE__), true))
