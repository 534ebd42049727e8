#pragma once

#include <string>

// The process and the programs it starts.

// Starts the command line as a process and waits for it to end: 0, or -1 with
// "ERROR: Could not run '%s'!" on standard output when it cannot be started.
// The command line is one program path: it is never handed to a shell.
int RunProcessAndWait(const std::string& commandLine);

// Whether a debugger is attached to the process.
bool IsDebuggerAttached();

// Stops in an attached debugger; without one the process ends.
void BreakIntoDebugger();
