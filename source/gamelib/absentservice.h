#pragma once

// One log line, the first time a script method reaches a service this
// platform does not have yet; later calls stay quiet so a per-frame call does
// not flood the log.
void LogAbsentService(const char* method, const char* service);
