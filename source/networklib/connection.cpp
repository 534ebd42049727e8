#include "networklib/connection.h"

#include "systemlib/mutex.h"

namespace
{
class SignalLock
{
public:
    SignalLock() { LockSignalMutex(); }
    ~SignalLock() { UnlockSignalMutex(); }
    SignalLock(const SignalLock&) = delete;
    SignalLock& operator=(const SignalLock&) = delete;
};
} // namespace

SignalConnection::~SignalConnection()
{
    SignalLock lock;
    Unlink();
}

const ConnectionList* SignalConnection::GetOwner() const
{
    SignalLock lock;
    return mOwner;
}

void SignalConnection::Unlink()
{
    if (mPrevious)
        mPrevious->mNext = mNext;
    else if (mOwner && mOwner->mHead == this)
        mOwner->mHead = mNext;
    if (mNext)
        mNext->mPrevious = mPrevious;
    mNext = nullptr;
    mPrevious = nullptr;
    mOwner = nullptr;
}

void SignalConnection::Connect(ConnectionList* list)
{
    SignalLock lock;
    Unlink();
    if (!list)
        return;
    mNext = list->mHead;
    if (mNext)
        mNext->mPrevious = this;
    list->mHead = this;
    mOwner = list;
}

ConnectionList::~ConnectionList()
{
    DisconnectAll();
}

void ConnectionList::DisconnectAll()
{
    SignalLock lock;
    // Disconnect unlinks the connection, so its successor is read first.
    for (SignalConnection* connection = mHead; connection;)
    {
        SignalConnection* next = connection->mNext;
        connection->Disconnect();
        connection = next;
    }
    mHead = nullptr;
}

bool ConnectionList::IsEmpty() const
{
    SignalLock lock;
    return mHead == nullptr;
}

DelegateConnection::DelegateConnection(ConnectionList* receiver, const HttpDelegate& delegate)
{
    SignalLock lock;
    mDelegate = delegate;
    Connect(receiver);
}

void DelegateConnection::Disconnect()
{
    SignalLock lock;
    mDelegate = HttpDelegate();
    Connect(nullptr);
}

HttpDelegate DelegateConnection::GetDelegate() const
{
    SignalLock lock;
    return mDelegate;
}
