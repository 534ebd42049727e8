#pragma once

// The HTTP client over libcurl (OpenSSL): one worker thread, "GAClient",
// carries the requests out one at a time over one reused transfer handle,
// newest first, and Update hands their answers to their connections on the
// main thread. Every transfer verifies the peer's certificate chain against
// the bundle and its host name, whatever the address's letter case; only
// http and https are carried out, redirects included.

#include "networklib/httpclient.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct CurlHttpClientOptions
{
    // The certificate authorities TLS peers are checked against, relative to
    // the working folder (the data folder): the bundle the build puts beside
    // the executable. A missing bundle fails every TLS transfer.
    std::string mCaBundle = "../bin/ca-bundle.crt";
    // An answer longer than this ends its transfer as an error instead of
    // growing without bound.
    size_t mMaxResponseBytes = 32u * 1024u * 1024u;
};

class CurlHttpClient : public HttpClient
{
public:
    // Initialises the transfer library and starts the worker.
    explicit CurlHttpClient(const CurlHttpClientOptions& options = CurlHttpClientOptions());
    // Carries out every request still queued, answers none of them, ends
    // the worker and frees every connection the client still owns.
    ~CurlHttpClient() override;

    bool Request(DelegateConnection* callback, uint32_t handle, const std::string& url, const std::string& method,
                 const std::string& body, uint32_t timeoutSeconds) override;
    void Update() override;

    // Requests finished on the worker and not yet delivered by Update.
    size_t GetUndeliveredCount() const;

private:
    struct Record;
    class ClientThread;

    std::unique_ptr<ClientThread> mThread;
    // The batch Update delivers, kept so a frame allocates nothing.
    std::vector<Record> mDelivering;
};
