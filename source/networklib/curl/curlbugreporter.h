#pragma once

// Bug reports over libcurl. Filing a report, on the main thread, lists the
// matching save files and starts the "BugReport" thread, which packs the
// user-folder files, the saves and the description into "bug_report.zip" in
// the user folder, posts it as a multipart form over verified HTTPS on a
// transfer handle of its own and deletes the archive whatever the outcome.
// Only one report runs at a time; scripts poll it. The transfer library is
// set up once for the process by the HTTP client and is not shut down here.

#include "networklib/bugreporter.h"

#include <cstdint>
#include <memory>
#include <string>

struct CurlBugReporterOptions
{
    // The bug-report service's address, deployment configuration. Empty: a
    // report is packed, nothing is posted (logged) and it has not succeeded.
    std::string mUrl;
    // The certificate authorities the service is checked against.
    std::string mCaBundle = "../bin/ca-bundle.crt";
    // A transfer that moves no byte for this long fails.
    uint32_t mStallSeconds = 60;
};

class CurlBugReporter : public BugReporter
{
public:
    explicit CurlBugReporter(const CurlBugReporterOptions& options);
    // Aborts a running upload and joins the thread, so nothing it uses
    // (file system, logger, transfer library) goes before it.
    ~CurlBugReporter() override;
    CurlBugReporter(const CurlBugReporter&) = delete;
    CurlBugReporter& operator=(const CurlBugReporter&) = delete;

    void FileBugReport(const std::string& description) override;
    bool IsBugReportRunning() const override;
    bool DidBugReportSucceed() const override;
    std::string GetBugReportUserCode() const override;

    // The archive a report is packed into.
    static std::string GetArchivePath();

private:
    class BugReportThread;

    CurlBugReporterOptions mOptions;
    std::unique_ptr<BugReportThread> mThread;
};
