#pragma once

// The online services of a run without them: no request leaves the
// process, no report is sent or filed. (A metrics client made without
// hosts, networklib/metricsclient.h, is the metrics side of such a run.) Each operation a script reaches logs
// once that it does nothing.

#include "networklib/bugreporter.h"
#include "networklib/httpclient.h"
#include "networklib/motdmanager.h"

class NullHttpClient : public HttpClient
{
public:
    // Makes no request: frees the connection and answers false.
    bool Request(DelegateConnection* callback, uint32_t handle, const std::string& url, const std::string& method,
                 const std::string& body, uint32_t timeoutSeconds) override;
    void Update() override {}
};

class NullMOTDManager : public MOTDManager
{
public:
    // No image: the client is never told.
    void GetMOTDImage(MOTDClient* client, const std::string& url, bool useCache, const std::string& imageId) override;
    void ClearCallback() override {}
};

class NullBugReporter : public BugReporter
{
public:
    void FileBugReport(const std::string& description) override;
    bool IsBugReportRunning() const override { return false; }
    bool DidBugReportSucceed() const override { return false; }
};
