#pragma once

// What the network tests share: a receiver that records its answers, a log
// file to look for lines in, and Update driven until answers arrive.

#include "networklib/connection.h"
#include "networklib/curl/curlhttpclient.h"
#include "support/logcapture.h"
#include "support/loopbackrig.h"
#include "support/tempfolder.h"
#include "systemlib/logger.h"

#include <memory>
#include <string>
#include <vector>

struct HttpAnswer
{
    std::string response;
    bool ok;
    uint32_t status;
    uint32_t handle;
};

// A receiver of HTTP answers, main thread only.
class Recorder
{
public:
    // A new connection to this receiver, for one request.
    DelegateConnection* Connect()
    {
        return new DelegateConnection(&mConnections, HttpDelegate::Bind<Recorder, &Recorder::OnAnswer>(this));
    }
    void OnAnswer(const std::string& response, bool ok, uint32_t status, uint32_t handle)
    {
        mAnswers.push_back({response, ok, status, handle});
    }
    std::vector<HttpAnswer> mAnswers;
    ConnectionList mConnections;
};

// Updates the client until the recorder holds count answers (bounded).
inline bool DeliverUntil(HttpClient& client, const Recorder& recorder, size_t count)
{
    return LoopbackRig::WaitFor([&] {
        client.Update();
        return recorder.mAnswers.size() >= count;
    });
}

inline CurlHttpClientOptions TrustingRig(const LoopbackRig& rig)
{
    CurlHttpClientOptions options;
    options.mCaBundle = rig.CaPath();
    return options;
}
