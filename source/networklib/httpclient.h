#pragma once

// The HTTP client: every outgoing HTTP and HTTPS request of the game but the
// bug-report upload. Requests are made on the main thread, carried out on
// the client's own thread, and answered on the main thread from Update.
// One object per process, made by the application; the null back-end
// (null/nullnetwork.h) makes no request.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

// Who waits for the answers of requests: main thread only.
class HttpCompletion
{
public:
    virtual ~HttpCompletion() = default;
    // ok: the transfer ran to its end (an HTTP error status still gives
    // true); status: the HTTP status, 0 when no answer arrived.
    virtual void OnHttpComplete(const std::string& response, bool ok, uint32_t status, uint32_t handle) = 0;
};

class HttpClient : public PolymorphicBase
{
public:
    // Queues a request: a POST of the body when it is not empty, else a GET
    // (the method text is not used). The answer goes to receiver with the
    // handle unchanged; a null receiver is never answered. False when no
    // request is made, so no answer will come.
    virtual bool Request(HttpCompletion* receiver, uint32_t handle, const std::string& url,
                         const std::string& method, const std::string& body, uint32_t timeoutSeconds) = 0;
    // Main thread, once per frame: delivers the finished requests, oldest
    // first.
    virtual void Update() = 0;
    // The receiver is going away: none of its requests is answered from now on.
    virtual void Disconnect(HttpCompletion* receiver) = 0;
};
