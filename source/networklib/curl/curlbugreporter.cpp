#include "networklib/curl/curlbugreporter.h"

#include "systemlib/buildinfo.h"
#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/thread.h"
#include "systemlib/userfolders.h"
#include "util/ziputil.h"

#include <curl/curl.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// A user file or save larger than this is left out of the report: it would
// only make the upload fail or take the worker's memory.
constexpr uint64_t kMaxMemberBytes = 64 * 1024 * 1024;

// The file is a regular file no larger than the cap.
bool IsPlainFile(const std::string& path, const char* what)
{
    PathInfo info;
    if (!GetLinkInfo(path, info) || !info.mIsFile)
        return false;
    if (info.mSize > kMaxMemberBytes)
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "Bug report: %s '%s' is too large to include", what, path.c_str());
        return false;
    }
    return true;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name)
{
    for (const std::string& pattern : patterns)
        if (MatchesNamePattern(pattern.c_str(), name.c_str()))
            return true;
    return false;
}
} // namespace

class CurlBugReporter::BugReportThread : public Thread
{
public:
    BugReportThread(const CurlBugReporterOptions& options, std::string description)
        : Thread("BugReport", 0, 1), mOptions(options), mUserFolder(GetUserDataPath()),
          mPlatform(std::string(GetPlatformName()) + "_vossel"), mDescription(std::move(description))
    {
        // The storage is made here, on the main thread: making one removes
        // the temporaries of unfinished saves, and on the main thread no save
        // is half-written at this moment.
        // Its mode is fixed here too, so the thread never reads the settings
        // the main thread may be changing.
        mStorage = std::make_unique<PersistentStorage>();
        mStorage->FixCloudMode();
        ListSaves();
    }

    void Abort() { mAbort.store(true); }
    bool Succeeded() const { return mSucceeded.load(); }
    const std::string& UserCode() const { return mUserCode; }

protected:
    void Main() override
    {
        const std::string archive = mUserFolder + "bug_report.zip";
        const bool ok = CreateArchive(archive) && Upload(archive);
        mSucceeded.store(ok);
        Stop();
    }

private:
    // The release folder's save files whose names match, in listing order;
    // a file reached through a link leading out of the save folder is left out.
    void ListSaves()
    {
        mStorage->SetBranchOverride("");
        std::vector<std::string> names;
        mStorage->ListFiles("", names, StorageCallback(), 0, 0);
        const std::vector<std::string> patterns = GetBugReportSavePatterns(GetBranchName());
        const bool local = !PersistentStorage::IsCloudSaveEnabled();
        const std::string root = ResolvePath(ExpandPath(PersistentStorage::GetLocalSaveRoot()));
        for (const std::string& name : names)
        {
            if (!MatchesAny(patterns, name) || !PersistentStorage::IsValidSaveName(name.c_str()))
                continue;
            if (local)
            {
                const std::string full = ExpandPath(PersistentStorage::GetLocalSaveRoot() + name);
                // No link anywhere below the save folder: the resolved path
                // is the folder's own followed by the listed name.
                if (root.empty() || ResolvePath(full) != root + "/" + name || !IsPlainFile(full, "save"))
                    continue;
            }
            mSaves.push_back(name);
        }
    }

    bool CreateArchive(const std::string& path)
    {
        ZipWriter zip(path);
        if (!zip.IsOpen())
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "ERROR: Could not create zip file: '%s'", path.c_str());
            return false;
        }
        std::vector<std::string> files;
        ListDirectory(ExpandPath(mUserFolder), files, kListFiles, false);
        for (const std::string& name : files)
        {
            if (mAbort.load())
                break;
            if (MatchesAny(GetBugReportUserFilePatterns(), name) && IsPlainFile(ExpandPath(mUserFolder + name), "file"))
                zip.AddFile(mUserFolder + name, "bug_report/" + name, false, true);
        }
        for (const std::string& name : mSaves)
        {
            if (mAbort.load())
                break;
            sCurrentZip = &zip;
            sCurrentMember = "bug_report/save/" + name;
            mStorage->ReadFile(name.c_str(), StorageCallback(&ReadSave), 0, 0);
            sCurrentZip = nullptr;
        }
        if (!mDescription.empty())
        {
            const std::string text = mDescription + "\n";
            zip.AddBuffer(text.data(), "bug_report/description.txt", text.size(), true);
        }
        zip.Close();
        if (mAbort.load())
        {
            RemoveFile(path.c_str());
            return false;
        }
        return true;
    }

    // The storage hands each save over in one call on this thread.
    static thread_local ZipWriter* sCurrentZip;
    static thread_local std::string sCurrentMember;
    static void ReadSave(bool success, const char*, const void* data, uint32_t size, int32_t, uint32_t)
    {
        if (success && sCurrentZip && (data || size == 0))
            sCurrentZip->AddBuffer(data, sCurrentMember, size, true);
    }

    static size_t ReadArchive(char* buffer, size_t size, size_t count, void* file)
    {
        return fread(buffer, 1, size * count, static_cast<FILE*>(file));
    }
    static size_t CollectBody(char* bytes, size_t size, size_t count, void* body)
    {
        static_cast<std::string*>(body)->append(bytes, size * count);
        return size * count;
    }
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<BugReportThread*>(self)->mAbort.load() ? 1 : 0;
    }

    bool Upload(const std::string& path)
    {
        const std::string diskPath = ExpandPath(path);
        bool ok = false;
        if (mOptions.mUrl.empty())
            LogMessage(LOG_WARNING, LOG_GENERAL, "Bug report: no service address is configured; nothing is sent");
        else if (CURL* handle = curl_easy_init())
        {
            PathInfo info;
            FILE* file = GetPathInfo(diskPath, info) ? fopen(diskPath.c_str(), "rb") : nullptr;
            if (file)
                ok = Post(handle, file, static_cast<curl_off_t>(info.mSize));
            if (file)
                fclose(file);
            curl_easy_cleanup(handle);
        }
        RemoveFile(diskPath.c_str());
        return ok;
    }

    bool Post(CURL* handle, FILE* file, curl_off_t size)
    {
        char error[CURL_ERROR_SIZE] = {};
        std::string body;
        curl_easy_setopt(handle, CURLOPT_URL, mOptions.mUrl.c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_CAINFO, mOptions.mCaBundle.c_str());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(mOptions.mStallSeconds));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(mOptions.mStallSeconds));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);

        curl_mime* form = curl_mime_init(handle);
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "file");
        curl_mime_type(part, "application/zip");
        curl_mime_filename(part, "bug_report.zip");
        curl_mime_data_cb(part, size, &ReadArchive, nullptr, nullptr, file);
        part = curl_mime_addpart(form);
        curl_mime_name(part, "platform");
        curl_mime_data(part, mPlatform.data(), mPlatform.size());
        part = curl_mime_addpart(form);
        curl_mime_name(part, "description");
        curl_mime_data(part, mDescription.data(), mDescription.size());
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);

        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_mime_free(form);
        if (result != CURLE_OK)
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "ERROR: UploadBugReport: '%s'",
                       error[0] ? error : curl_easy_strerror(result));
            return false;
        }
        return status == 200;
    }

    CurlBugReporterOptions mOptions;
    std::string mUserFolder;
    std::string mPlatform;
    std::string mDescription;
    std::atomic<bool> mSucceeded{false};
    std::string mUserCode;
    std::atomic<bool> mAbort{false};
    std::unique_ptr<PersistentStorage> mStorage;
    std::vector<std::string> mSaves;
};

thread_local ZipWriter* CurlBugReporter::BugReportThread::sCurrentZip = nullptr;
thread_local std::string CurlBugReporter::BugReportThread::sCurrentMember;

CurlBugReporter::CurlBugReporter(const CurlBugReporterOptions& options) : mOptions(options) {}

CurlBugReporter::~CurlBugReporter()
{
    if (mThread)
    {
        mThread->Abort();
        mThread->Join();
    }
}

std::string CurlBugReporter::GetArchivePath()
{
    return GetUserDataPath() + "bug_report.zip";
}

void CurlBugReporter::FileBugReport(const std::string& description)
{
    if (IsBugReportRunning())
        return;
    if (mThread)
        mThread->Join();
    mThread.reset();
    mThread = std::make_unique<BugReportThread>(mOptions, description);
    mThread->Start();
}

bool CurlBugReporter::IsBugReportRunning() const
{
    return mThread && mThread->IsRunning();
}

bool CurlBugReporter::DidBugReportSucceed() const
{
    return mThread && !mThread->IsRunning() && mThread->Succeeded();
}

std::string CurlBugReporter::GetBugReportUserCode() const
{
    return mThread && !mThread->IsRunning() ? mThread->UserCode() : std::string();
}
