#include "networklib/curl/curlhttpclient.h"

#include "systemlib/logger.h"
#include "systemlib/mutex.h"
#include "systemlib/semaphore.h"
#include "systemlib/thread.h"

#include <curl/curl.h>

// One request on its way: copied from the caller into the queue, from the
// queue into the worker, from the worker into the completed list and from
// there into Update's batch.
struct CurlHttpClient::Record
{
    std::string mUrl;
    std::string mBody; // empty: a GET
    std::string mResponse;
    uint32_t mStatus = 0;
    // Owned by the client; null when nobody wants the answer. The worker
    // only carries the pointer.
    DelegateConnection* mCallback = nullptr;
    uint32_t mTimeoutSeconds = 0;
    uint32_t mHandle = 0;
    bool mOk = false;
};

namespace
{
constexpr const char* kUserAgent = "wildlorn/1.0";
constexpr const char* kProtocols = "http,https";
// Requests waiting for the worker; a script looping over QueryServer is
// refused past this rather than queuing without bound.
constexpr size_t kMaxPending = 1024;

// Where a transfer's bytes go, and how many it may bring.
struct ResponseSink
{
    std::string* mResponse;
    size_t mLimit;
    bool mOverflow;
};

size_t HttpClientWriteCallback(char* data, size_t size, size_t count, void* target)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "HttpClientWriteCallback (%p, %zu, %zu, %p)", static_cast<void*>(data), size,
               count, target);
    ResponseSink* sink = static_cast<ResponseSink*>(target);
    if (!sink)
        return 0;
    // size is 1 for every write callback the library makes; a count past
    // the limit refuses the chunk, which ends the transfer with an error.
    const size_t bytes = size * count;
    if (size != 0 && bytes / size != count)
        return 0;
    if (bytes > sink->mLimit - sink->mResponse->size())
    {
        sink->mOverflow = true;
        return 0;
    }
    sink->mResponse->append(data, bytes);
    LogMessage(LOG_INFO, LOG_GENERAL, "HttpClientWriteCallback READ %zu (%zu total)", bytes, sink->mResponse->size());
    return bytes;
}
} // namespace

class CurlHttpClient::ClientThread : public Thread
{
public:
    explicit ClientThread(const CurlHttpClientOptions& options) : Thread("GAClient", 0, 1), mOptions(options)
    {
        mLibraryReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        mHandle = mLibraryReady ? curl_easy_init() : nullptr;
        if (!mHandle)
            LogMessage(LOG_ERROR, LOG_GENERAL, "HttpClient: the transfer library did not start; requests fail");
    }

    ~ClientThread() override
    {
        if (mHandle)
            curl_easy_cleanup(mHandle);
        if (mLibraryReady)
            curl_global_cleanup();
        // Answers that were never delivered: their connections go unanswered.
        for (Record& record : mCompleted)
            delete record.mCallback;
        for (Record& record : mPending)
            delete record.mCallback;
    }

    // False when the queue is full: the request is not made.
    bool QueueRequest(Record&& record)
    {
        {
            ScopedMutex lock(mQueueMutex);
            if (mPending.size() >= kMaxPending)
                return false;
            mPending.push_back(std::move(record));
        }
        // One signal per queued request, one wait per request taken: the
        // semaphore's count stays the queue's length, which the cap keeps
        // far below the semaphore's maximum.
        mRequestSignal.Signal();
        return true;
    }

    void TakeCompleted(std::vector<Record>& out)
    {
        out.clear();
        ScopedMutex lock(mCompletedMutex);
        out.swap(mCompleted);
    }

    size_t GetCompletedCount()
    {
        ScopedMutex lock(mCompletedMutex);
        return mCompleted.size();
    }

    // Main thread: the worker finishes what is queued, then ends.
    void Shutdown()
    {
        {
            ScopedMutex lock(mQueueMutex);
            mKeepRunning = false;
        }
        mRequestSignal.Signal();
        StopAndJoin();
    }

protected:
    void Main() override
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "HttpClient::ClientThread::Main()");
        Record record;
        while (TakeNewest(record))
        {
            Perform(record);
            if (record.mCallback)
            {
                ScopedMutex lock(mCompletedMutex);
                mCompleted.push_back(std::move(record));
            }
            record = Record();
        }
        Stop();
        LogMessage(LOG_INFO, LOG_GENERAL, "HttpClient::ClientThread::Main() complete");
    }

private:
    // Waits for a request and takes the newest one (last in, first out).
    // False once shutdown has been asked and the queue is empty.
    bool TakeNewest(Record& out)
    {
        for (;;)
        {
            mRequestSignal.Wait();
            ScopedMutex lock(mQueueMutex);
            if (!mPending.empty())
            {
                out = std::move(mPending.back());
                mPending.pop_back();
                return true;
            }
            if (!mKeepRunning)
                return false;
        }
    }

    void Perform(Record& record)
    {
        char error[CURL_ERROR_SIZE];
        error[0] = '\0';
        ResponseSink sink{&record.mResponse, mOptions.mMaxResponseBytes, false};
        CURLcode code = CURLE_FAILED_INIT;
        if (mHandle)
        {
            CURL* h = mHandle;
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
            // The previous request's body must not outlive it: clear it, then
            // go back to GET, which also ends any POST mode left on the handle.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(h, CURLOPT_URL, record.mUrl.c_str());
            if (!record.mBody.empty())
            {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(record.mBody.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, record.mBody.data());
            }
            curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(record.mTimeoutSeconds));
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpClientWriteCallback);
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(mOptions.mMaxResponseBytes));
            // The library reads file:, ftp: and more; a script's address
            // (a mod's too) must reach nothing but web servers, also through
            // a redirect.
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kProtocols);
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
            // Every TLS peer is verified, chain and host name, against the
            // bundle alone, whatever the letter case of the scheme.
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(h, CURLOPT_CAINFO, mOptions.mCaBundle.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));

            code = curl_easy_perform(h);
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            record.mStatus = static_cast<uint32_t>(status);
            // Both point into this frame.
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
            curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
        }
        record.mOk = code == CURLE_OK;
        if (record.mOk || !record.mCallback)
            return;
        if (sink.mOverflow)
            snprintf(error, sizeof(error), "answer longer than %zu bytes refused", mOptions.mMaxResponseBytes);
        else if (error[0] == '\0')
            snprintf(error, sizeof(error), "%s", curl_easy_strerror(code));
        LogMessage(LOG_INFO, LOG_GENERAL, "CURL ERROR: %s", error);
    }

    const CurlHttpClientOptions mOptions;
    bool mLibraryReady = false;
    CURL* mHandle = nullptr;
    // Cleared by shutdown; guarded by the queue mutex.
    bool mKeepRunning = true;
    Semaphore mRequestSignal;
    Mutex mQueueMutex;
    std::vector<Record> mPending;
    Mutex mCompletedMutex;
    std::vector<Record> mCompleted;
};

CurlHttpClient::CurlHttpClient(const CurlHttpClientOptions& options) : mThread(std::make_unique<ClientThread>(options))
{
    mThread->Start();
}

CurlHttpClient::~CurlHttpClient()
{
    mThread->Shutdown();
    mThread.reset();
    for (Record& record : mDelivering)
        delete record.mCallback;
}

bool CurlHttpClient::Request(DelegateConnection* callback, uint32_t handle, const std::string& url, const std::string&,
                             const std::string& body, uint32_t timeoutSeconds)
{
    // A zero time-out would mean none at all: a caller's mistake, refused
    // rather than stopping the program.
    const char* refusal = timeoutSeconds == 0    ? "no time-out (timeoutSeconds != 0)"
                          : !IsFetchableUrl(url) ? "only http and https addresses are fetched"
                                                 : nullptr;
    if (refusal)
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "HttpClient: request to '%s' refused: %s", url.c_str(), refusal);
        delete callback;
        return false;
    }
    Record record;
    record.mUrl = url;
    record.mBody = body;
    record.mCallback = callback;
    record.mTimeoutSeconds = timeoutSeconds;
    record.mHandle = handle;
    if (mThread->QueueRequest(std::move(record)))
        return true;
    LogMessage(LOG_WARNING, LOG_NETWORK, "HttpClient: request to '%s' refused: %zu requests are waiting", url.c_str(),
               kMaxPending);
    delete callback;
    return false;
}

void CurlHttpClient::Update()
{
    mThread->TakeCompleted(mDelivering);
    for (size_t i = 0; i < mDelivering.size(); ++i)
    {
        Record& record = mDelivering[i];
        // Read under the signal mutex: a receiver that went away since has
        // cleared it, and its answer is dropped.
        const HttpDelegate delegate = record.mCallback->GetDelegate();
        if (delegate.IsSet())
            delegate.mFunction(delegate.mObject, record.mResponse, record.mOk, record.mStatus, record.mHandle);
        delete record.mCallback;
        record.mCallback = nullptr;
    }
    mDelivering.clear();
}

size_t CurlHttpClient::GetUndeliveredCount() const
{
    return mThread->GetCompletedCount();
}
