#include "systemlib/messagebox.h"

#include "systemlib/logger.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<MessageBoxHook> sHook{nullptr};
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    sHook.store(hook);
}

void ShowMessageBox(const char* title, const char* text)
{
    if (MessageBoxHook hook = sHook.load())
    {
        hook(title, text);
        return;
    }
    // No desktop dialog here: the box becomes a log line and a line on standard error.
    LogMessage(LOG_ERROR, LOG_GENERAL, "[MESSAGEBOX] %s: %s", title, text);
    fprintf(stderr, "%s: %s\n", title, text);
    fflush(stderr);
}
