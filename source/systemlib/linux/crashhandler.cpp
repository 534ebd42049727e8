#include "systemlib/crashhandler.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kCommentSize = 128;
constexpr int kMaxFrames = 64;

// Everything the handler reads is filled in before it can run: it formats
// nothing but numbers and allocates nothing.
char sPath[PATH_MAX];
char sComment[kCommentSize];
struct sigaction sPrevious[kSignalCount];
stack_t sPreviousStack;
bool sInstalled = false;
alignas(16) char sSignalStack[64 * 1024];

size_t Length(const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void Put(int fd, const char* text)
{
    size_t left = Length(text);
    while (left > 0)
    {
        const ssize_t written = write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// The value in the base, at least `digits` digits.
void PutNumber(int fd, uint64_t value, unsigned base, int digits)
{
    char text[24];
    int at = sizeof(text) - 1;
    text[at] = '\0';
    do
    {
        text[--at] = "0123456789abcdef"[value % base];
        value /= base;
        --digits;
    } while ((value != 0 || digits > 0) && at > 0);
    Put(fd, text + at);
}

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void WriteReport(int fd, int signal, const siginfo_t* info, void* const* frames, int frameCount)
{
    Put(fd, "[CRASH] ");
    Put(fd, sComment);
    Put(fd, ": signal ");
    PutNumber(fd, static_cast<uint64_t>(signal), 10, 1);
    Put(fd, " (");
    Put(fd, SignalName(signal));
    Put(fd, ") at address 0x");
    PutNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16, 16);
    Put(fd, "\nBacktrace:\n");
    backtrace_symbols_fd(frames, frameCount, fd);
}

void OnCrash(int signal, siginfo_t* info, void*)
{
    void* frames[kMaxFrames];
    const int frameCount = backtrace(frames, kMaxFrames);
    const int fd = open(sPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        WriteReport(fd, signal, info, frames, frameCount);
        close(fd);
    }
    WriteReport(STDERR_FILENO, signal, info, frames, frameCount);
    // With the default action back (SA_RESETHAND did that already; said again
    // for runtimes that wrap handlers) the signal raised again ends the
    // process by it once this handler returns, as a fault also does by
    // running the faulting instruction again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void CopyCut(char* out, size_t size, const std::string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}
} // namespace

bool InstallCrashHandler(const std::string& crashFilePath, const std::string& comment)
{
    if (crashFilePath.empty() || crashFilePath.size() >= sizeof(sPath))
        return false;
    CopyCut(sPath, sizeof(sPath), crashFilePath);
    CopyCut(sComment, sizeof(sComment), comment);
    if (sInstalled)
        return true;
    // The first call of backtrace loads the unwinder, which allocates: done
    // here, never inside the handler.
    void* warm[1];
    backtrace(warm, 1);

    stack_t stack = {};
    stack.ss_sp = sSignalStack;
    stack.ss_size = sizeof(sSignalStack);
    if (sigaltstack(&stack, &sPreviousStack) != 0)
        return false;
    struct sigaction action = {};
    action.sa_sigaction = &OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
    {
        if (sigaction(kSignals[i], &action, &sPrevious[i]) != 0)
        {
            while (--i >= 0)
                sigaction(kSignals[i], &sPrevious[i], nullptr);
            sigaltstack(&sPreviousStack, nullptr);
            return false;
        }
    }
    sInstalled = true;
    return true;
}

void RemoveCrashHandler()
{
    if (!sInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &sPrevious[i], nullptr);
    sigaltstack(&sPreviousStack, nullptr);
    sInstalled = false;
}
