#pragma once

// The null back-ends' one log line: the first time a script method reaches a
// service this platform does not have, it is logged as
// "Sim.<method>: no <service> on this platform; the call does nothing";
// later calls stay quiet, so a per-frame call does not flood the log.
// Main thread only, as every script method.
void LogAbsentService(const char* method, const char* service);
// A new simulation says each absent service once again.
void ForgetLoggedAbsentServices();
