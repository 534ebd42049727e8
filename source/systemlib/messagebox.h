#pragma once

#include <string>

// A modal message box with one OK button. With no desktop to show it on it
// becomes a log line and a line on standard error.
void ShowMessageBox(const char* title, const char* text);

// Test seam: receives every message box instead of (not as well as) the default.
using MessageBoxHook = void (*)(const char* title, const char* text);
void SetMessageBoxHook(MessageBoxHook hook);
