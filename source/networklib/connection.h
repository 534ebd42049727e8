#pragma once

// The engine's small signal/slot mechanism. A receiver embeds a
// ConnectionList; every connection that targets it is linked there, so a
// receiver that goes away disconnects them all and an answer that arrives
// afterwards calls nothing. Every link change is made under the process's
// signal mutex (LockSignalMutex), which is re-entrant: DisconnectAll holds it
// while each Disconnect takes it again. Connections are read and called on
// the main thread only; other threads may carry their pointers.

#include <cstdint>
#include <string>

class ConnectionList;

class SignalConnection
{
public:
    SignalConnection() = default;
    // Unlinks the connection from its list.
    virtual ~SignalConnection();
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    // Calls nothing from now on and leaves the receiver's list.
    virtual void Disconnect() = 0;

    // The list the connection is linked into, or null.
    const ConnectionList* GetOwner() const;

protected:
    // Leaves the current list (if any) and, when list is not null, joins the
    // front of that one.
    void Connect(ConnectionList* list);

private:
    friend class ConnectionList;
    void Unlink();

    SignalConnection* mNext = nullptr;
    SignalConnection* mPrevious = nullptr;
    ConnectionList* mOwner = nullptr;
};

// The head of a receiver's connections.
class ConnectionList
{
public:
    ConnectionList() = default;
    // Disconnects every connection still linked.
    ~ConnectionList();
    ConnectionList(const ConnectionList&) = delete;
    ConnectionList& operator=(const ConnectionList&) = delete;

    // Disconnects every linked connection; the connections themselves stay
    // alive for whoever owns them.
    void DisconnectAll();
    bool IsEmpty() const;

private:
    friend class SignalConnection;
    SignalConnection* mHead = nullptr;
};

// The completion of an HTTP request: (response, ok, HTTP status, handle),
// called on its object (a member function) or ignoring it (a free function).
struct HttpDelegate
{
    using Function = void (*)(void* object, const std::string& response, bool ok, uint32_t status, uint32_t handle);
    void* mObject = nullptr;
    Function mFunction = nullptr;

    bool IsSet() const { return mFunction != nullptr; }

    // A delegate calling object->Method.
    template <class T, void (T::*Method)(const std::string&, bool, uint32_t, uint32_t)>
    static HttpDelegate Bind(T* object)
    {
        HttpDelegate delegate;
        delegate.mObject = object;
        delegate.mFunction = [](void* o, const std::string& response, bool ok, uint32_t status, uint32_t handle) {
            (static_cast<T*>(o)->*Method)(response, ok, status, handle);
        };
        return delegate;
    }
};

// A connection carrying the completion delegate of one HTTP request.
class DelegateConnection : public SignalConnection
{
public:
    // Links itself at the front of the receiver's list.
    DelegateConnection(ConnectionList* receiver, const HttpDelegate& delegate);

    // Clears the delegate and leaves the receiver's list.
    void Disconnect() override;
    // The delegate as it stands (unset once disconnected).
    HttpDelegate GetDelegate() const;
    bool IsConnected() const { return GetDelegate().IsSet(); }

private:
    HttpDelegate mDelegate;
};
