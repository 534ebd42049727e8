#pragma once

// The crash translator: when the process faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) or aborts (SIGABRT), one line with the comment, the signal and the
// faulting address, then the call stack, go to the crash file and to
// standard error, written with async-signal-safe calls only on a stack of
// their own (a stack overflow still reports); the process then ends by the
// same signal, as it would have without the translator.

#include <string>

// Installs the translator for the process (the comment cut at 127 bytes, the
// path at the system's path limit); false when the path is too long or a
// handler could not be installed. A second call replaces the texts.
bool InstallCrashHandler(const std::string& crashFilePath, const std::string& comment);
// Puts back the handlers and the signal stack found at installation.
void RemoveCrashHandler();
