#pragma once

// The HTTP client: every outgoing HTTP and HTTPS request of the game but the
// bug-report upload. Requests are made on the main thread, carried out one at
// a time on the client's own thread, and answered on the main thread from
// Update through the request's DelegateConnection, so a receiver that has
// gone (its ConnectionList disconnected) is never called. One object per
// process, made by the application; the null back-end (null/nullnetwork.h)
// makes no request.

#include "networklib/connection.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

class HttpClient : public PolymorphicBase
{
public:
    // Queues a request: a POST of the body when it is not empty, else a GET
    // (the method text is not used). The client owns the connection from this
    // call on and frees it once the request is answered or dropped; a null
    // connection means nobody wants the answer (the request is still made).
    // The answer is (response, ok, status, handle): ok when the transfer ran
    // to its end (an HTTP error status still gives true), status 0 when no
    // answer arrived. False when no request is made, so no answer will come:
    // a time-out of 0, an address that is not http or https, or a queue
    // already full of waiting requests.
    virtual bool Request(DelegateConnection* callback, uint32_t handle, const std::string& url,
                         const std::string& method, const std::string& body, uint32_t timeoutSeconds) = 0;
    // Main thread, once per frame: delivers the finished requests, oldest
    // completion first, with no lock held (a delegate may queue new requests;
    // their answers come in a later update).
    virtual void Update() = 0;
};

// Whether the client carries out a request to the address: only http and
// https (any letter case); file:, ftp: and the rest are never fetched.
bool IsFetchableUrl(const std::string& url);
