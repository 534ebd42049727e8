#pragma once

// The process, its executable and its debugger.

#include <string>

// The absolute path of the running executable, links resolved; empty when
// the system cannot tell.
std::string GetExecutablePath();

// Whether a debugger is attached to the process.
bool IsDebuggerAttached();

// Stops in an attached debugger; without one the process ends.
void BreakIntoDebugger();
