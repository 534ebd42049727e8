/*
 * Checks how events reach listeners and what happens when either side changes or dies. A
 * dispatcher keeps a list of listeners for each event number, and a listener keeps count of its
 * subscriptions, so each side can let go of the other on destruction. The tests use a listener
 * that counts its calls and can run an action in the middle of a delivery, which is how lists are
 * changed and listeners destroyed while a dispatch is under way.
 */
#include "systemlib/eventdispatcher.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Counts the call first, then runs the optional action, then gives its fixed answer, so a call is
// recorded whatever the action does to the subscriptions.
struct Recorder : EventListener
{
    explicit Recorder(bool answer = false) : mAnswer(answer) {}
    bool OnEvent(const GameEvent& event) override
    {
        ++mCalls;
        if (mAction)
            mAction();
        return mAnswer;
    }
    bool mAnswer;
    int mCalls = 0;
    std::function<void()> mAction;
};
} // namespace

TEST(EventDispatcherTest, DeliversToEveryListenerAndOrsTheAnswers)
{
    EventDispatcher dispatcher;
    Recorder no(false), yes(true);
    EXPECT_FALSE(dispatcher.Dispatch(GameEvent(GAME_EVENT_KEY)));
    // The listener answering true is added first, so the call count of the other one shows that a
    // true answer does not end the delivery.
    dispatcher.AddListener(&yes, GAME_EVENT_KEY);
    dispatcher.AddListener(&no, GAME_EVENT_KEY);
    EXPECT_TRUE(dispatcher.Dispatch(GameEvent(GAME_EVENT_KEY)));
    EXPECT_EQ(no.mCalls, 1);
    EXPECT_EQ(yes.mCalls, 1);
    EXPECT_FALSE(dispatcher.Dispatch(GameEvent(GAME_EVENT_TEXT)));
}

TEST(EventDispatcherTest, CountsSubscriptionsPerDispatcher)
{
    Recorder listener;
    {
        EventDispatcher dispatcher;
        dispatcher.AddListener(&listener, 1);
        dispatcher.AddListener(&listener, 2);
        EXPECT_EQ(listener.GetSubscriptionCount(&dispatcher), 2u);
    }
    EXPECT_EQ(listener.GetSubscriptionCount(nullptr), 0u);
    EventDispatcher dispatcher;
    dispatcher.AddListener(&listener, 1);
    dispatcher.AddListener(&listener, 2);
    // One call takes the listener off every event it was added for, here 1 and 2.
    dispatcher.RemoveListener(&listener);
    EXPECT_TRUE(dispatcher.GetListeners(1).empty());
    EXPECT_TRUE(dispatcher.GetListeners(2).empty());
    EXPECT_EQ(listener.GetSubscriptionCount(&dispatcher), 0u);
}

TEST(EventDispatcherTest, EitherSideMayDieFirst)
{
    auto dispatcher = std::make_unique<EventDispatcher>();
    auto listener = std::make_unique<Recorder>();
    dispatcher->AddListener(listener.get(), 3);
    // Destroying the listener must also take it out of the dispatcher's list, or the next dispatch
    // would call into freed memory.
    listener.reset();
    EXPECT_TRUE(dispatcher->GetListeners(3).empty());
    EXPECT_FALSE(dispatcher->Dispatch(GameEvent(3)));

    listener = std::make_unique<Recorder>();
    dispatcher->AddListener(listener.get(), 3);
    dispatcher->RemoveListener(listener.get()); // removed, then the dispatcher goes
    // The new subscription gives the dispatcher a live listener to let go of when it is destroyed.
    dispatcher->AddListener(listener.get(), 4);
    dispatcher.reset();
    EXPECT_EQ(listener->GetSubscriptionCount(nullptr), 0u);
    listener.reset(); // touches no dispatcher
}

TEST(EventDispatcherTest, ChangesDuringDeliveryAffectOnlyLaterEvents)
{
    EventDispatcher dispatcher;
    Recorder first, second, late;
    // Runs inside the first listener's own call, while the dispatcher is still going through the
    // list for event 0.
    first.mAction = [&] {
        dispatcher.RemoveListener(&first);
        dispatcher.RemoveListener(&second);
        dispatcher.AddListener(&late, 0);
    };
    dispatcher.AddListener(&first, 0);
    dispatcher.AddListener(&second, 0);
    dispatcher.Dispatch(GameEvent(0));
    EXPECT_EQ(first.mCalls, 1);
    EXPECT_EQ(second.mCalls, 1); // still in this delivery's list
    EXPECT_EQ(late.mCalls, 0);
    dispatcher.Dispatch(GameEvent(0));
    EXPECT_EQ(first.mCalls, 1);
    EXPECT_EQ(second.mCalls, 1);
    EXPECT_EQ(late.mCalls, 1);
}

TEST(EventDispatcherTest, AListenerDestroyedDuringDeliveryIsNotCalled)
{
    EventDispatcher dispatcher;
    Recorder killer;
    auto victim = std::make_unique<Recorder>();
    Recorder after;
    // The victim comes right after the killer in the list, so it is gone before its turn. Unlike a
    // listener merely removed, it must be skipped in this same delivery, while the one behind it
    // is still called.
    killer.mAction = [&] { victim.reset(); };
    dispatcher.AddListener(&killer, 5);
    dispatcher.AddListener(victim.get(), 5);
    dispatcher.AddListener(&after, 5);
    dispatcher.Dispatch(GameEvent(5));
    EXPECT_EQ(after.mCalls, 1);
    EXPECT_EQ(dispatcher.GetListeners(5).size(), 2u);
}
