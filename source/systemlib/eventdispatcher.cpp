/*
 * Delivers events synchronously while keeping two records in step: the dispatcher's listener lists
 * by type, and each listener's count of its entries per dispatcher. AddListener raises both,
 * RemoveListener lowers both, and either destructor removes its traces from the other side.
 * Dispatch walks a copy of the list and registers that copy in mDeliveries, so OnListenerDestroyed
 * can blank out a listener that dies during delivery.
 */
#include "systemlib/eventdispatcher.h"

#include <algorithm>

EventListener::~EventListener()
{
    // Copy first: each dispatcher forgets us through our own map.
    std::map<EventDispatcher*, uint32_t> dispatchers;
    // With the member now empty, RemoveListener finds no count to adjust and erases nothing from
    // the map being walked.
    dispatchers.swap(mDispatchers);
    for (auto& entry : dispatchers)
        entry.first->OnListenerDestroyed(this);
}

void EventListener::OnSubscribed(EventDispatcher* dispatcher)
{
    ++mDispatchers[dispatcher];
}

uint32_t EventListener::GetSubscriptionCount(const EventDispatcher* dispatcher) const
{
    auto it = mDispatchers.find(const_cast<EventDispatcher*>(dispatcher));
    return it != mDispatchers.end() ? it->second : 0;
}

EventDispatcher::~EventDispatcher()
{
    for (auto& type : mListeners)
    {
        for (EventListener* listener : type.second)
        {
            auto it = listener->mDispatchers.find(this);
            // The count falls once per list entry, so a listener under three types goes 3, 2, 1, 0
            // and forgets this dispatcher at the last.
            if (it != listener->mDispatchers.end() && --it->second == 0)
                listener->mDispatchers.erase(it);
        }
    }
}

void EventDispatcher::AddListener(EventListener* listener, int32_t type)
{
    mListeners[type].push_back(listener);
    listener->OnSubscribed(this);
}

void EventDispatcher::RemoveListener(EventListener* listener)
{
    uint32_t removed = 0;
    for (auto& type : mListeners)
    {
        auto it = std::find(type.second.begin(), type.second.end(), listener);
        // One entry per type is erased, which relies on a listener being added at most once to
        // each type.
        if (it != type.second.end())
        {
            type.second.erase(it);
            ++removed;
        }
    }
    // Keep the listener's count in step so a later destruction of either side
    // does not reach for entries that are gone.
    auto it = listener->mDispatchers.find(this);
    if (it != listener->mDispatchers.end())
    {
        it->second = it->second > removed ? it->second - removed : 0;
        if (it->second == 0)
            listener->mDispatchers.erase(it);
    }
}

void EventDispatcher::OnListenerDestroyed(EventListener* listener)
{
    RemoveListener(listener);
    // A delivery in progress still holds the listener in its copy; calling it
    // there would touch freed memory.
    for (std::vector<EventListener*>* delivery : mDeliveries)
        std::replace(delivery->begin(), delivery->end(), listener, static_cast<EventListener*>(nullptr));
}

bool EventDispatcher::Dispatch(const GameEvent& event)
{
    auto it = mListeners.find(static_cast<int32_t>(event.GetType()));
    if (it == mListeners.end())
        return false;
    // Handlers may add or remove listeners without disturbing this loop. One that is removed but
    // not destroyed still receives the current event.
    std::vector<EventListener*> copy = it->second;
    mDeliveries.push_back(&copy);
    bool handled = false;
    for (size_t i = 0; i < copy.size(); ++i)
    {
        // Tested just before each call, since an earlier handler may have destroyed this listener.
        // OnEvent stands left of the "||" so that it runs even when the event is already handled.
        if (copy[i])
            handled = copy[i]->OnEvent(event) || handled;
    }
    // The registered pointer refers to a local vector, so it must be gone before this function
    // returns.
    mDeliveries.erase(std::find(mDeliveries.begin(), mDeliveries.end(), &copy));
    return handled;
}

std::vector<EventListener*> EventDispatcher::GetListeners(int32_t type) const
{
    auto it = mListeners.find(type);
    return it != mListeners.end() ? it->second : std::vector<EventListener*>();
}
