/*
 * A process-wide message queue, with quit requests from SIGINT and SIGTERM folded in. Posting and
 * peeking share one lock, while the signal handler touches only atomics, because taking a mutex
 * inside a handler could deadlock. Peeking turns the quit flag into a WM_QUIT message once the
 * queue is empty.
 */
#include "systemlib/messages.h"

#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>

namespace
{
std::mutex sQueueLock;
std::deque<Message>& Queue()
{
    static std::deque<Message> sQueue;
    return sQueue;
}

// Set from signal handlers, so it is a lock-free flag rather than a queue entry.
std::atomic<bool> sQuitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<void (*)()> sQuitListener{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void OnQuitSignal(int)
{
    sQuitSignalled.store(true);
    // The listener runs inside the signal handler, so it may only do what is async-signal-safe.
    if (void (*listener)() = sQuitListener.load())
        listener();
}
} // namespace

void PostAppMessage(const Message& message)
{
    std::lock_guard<std::mutex> lock(sQueueLock);
    Queue().push_back(message);
}

bool PeekAppMessage(Message& out)
{
    {
        std::lock_guard<std::mutex> lock(sQueueLock);
        if (!Queue().empty())
        {
            out = Queue().front();
            Queue().pop_front();
            return true;
        }
    }
    // Reading also clears the flag, so several signals before this point give one WM_QUIT.
    if (sQuitSignalled.exchange(false))
    {
        out = Message();
        out.mMessage = WM_QUIT;
        return true;
    }
    return false;
}

void InstallQuitSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void SetQuitSignalListener(void (*listener)())
{
    sQuitListener.store(listener);
}

bool IsQuitSignalPending()
{
    return sQuitSignalled.load();
}
