// The signal/slot connections: linking, disconnecting one or all, and a
// receiver or connection that goes away first.

#include "networklib/connection.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
// Members are destroyed in reverse order, so mList goes, and cuts its connections, while mLast
// still exists.
struct Receiver
{
    void OnAnswer(const std::string& response, bool, uint32_t status, uint32_t handle)
    {
        mLast = response + ":" + std::to_string(status) + ":" + std::to_string(handle);
    }
    std::string mLast;
    ConnectionList mList;
};

HttpDelegate To(Receiver& r)
{
    return HttpDelegate::Bind<Receiver, &Receiver::OnAnswer>(&r);
}

// Plays the part of a client delivering an answer. The fixed 200 and 9 make "first" come out as
// "first:200:9", and a delegate that is no longer set is skipped.
void Call(const DelegateConnection& c, const std::string& text)
{
    const HttpDelegate d = c.GetDelegate();
    if (d.IsSet())
        d.mFunction(d.mObject, text, true, 200, 9);
}
} // namespace

TEST(ConnectionTest, ADelegateCallsItsReceiverUntilDisconnected)
{
    Receiver r;
    DelegateConnection c(&r.mList, To(r));
    EXPECT_EQ(c.GetOwner(), &r.mList);
    Call(c, "first");
    EXPECT_EQ(r.mLast, "first:200:9");
    c.Disconnect();
    EXPECT_FALSE(c.IsConnected());
    EXPECT_TRUE(r.mList.IsEmpty());
    Call(c, "second");
    EXPECT_EQ(r.mLast, "first:200:9");
}

TEST(ConnectionTest, DisconnectAllReachesEveryConnectionWhereverItSits)
{
    Receiver r;
    auto a = std::make_unique<DelegateConnection>(&r.mList, To(r));
    auto b = std::make_unique<DelegateConnection>(&r.mList, To(r));
    auto c = std::make_unique<DelegateConnection>(&r.mList, To(r));
    // Freed from the middle of the list: its neighbours stay linked.
    b.reset();
    EXPECT_FALSE(r.mList.IsEmpty());
    // a and c were the neighbours of b on either side, so reaching both shows that the links were
    // closed over the gap.
    r.mList.DisconnectAll();
    EXPECT_TRUE(r.mList.IsEmpty());
    EXPECT_FALSE(a->IsConnected());
    EXPECT_FALSE(c->IsConnected());
    EXPECT_EQ(a->GetOwner(), nullptr);
}

TEST(ConnectionTest, AReceiverThatGoesFirstLeavesItsConnectionsCallingNothing)
{
    // On the heap, so that the receiver can die while c is still in scope. c must then lose both
    // its delegate and its owner, as either would point at freed memory.
    auto r = std::make_unique<Receiver>();
    DelegateConnection c(&r->mList, To(*r));
    r.reset();
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(c.GetOwner(), nullptr);
    Call(c, "late"); // nothing to call, nothing touched
}
