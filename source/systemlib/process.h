#pragma once

// The process and its debugger.

// Whether a debugger is attached to the process.
bool IsDebuggerAttached();

// Stops in an attached debugger; without one the process ends.
void BreakIntoDebugger();
