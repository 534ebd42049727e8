// The HTTP client's cost to the main thread and the worth of its one reused
// transfer handle, against the loopback servers:
// - Request and Update while the worker is held in a transfer, beside a
//   mutex-guarded queue push and a bare lock (what they must at least do);
// - sequential small GETs through the client (one reused handle) beside a
//   new handle made for each GET, over HTTP and HTTPS.
// Each benchmark measures its baseline in the same run and prints the ratio.

#include "networklib/connection.h"
#include "networklib/curl/curlhttpclient.h"
#include "support/loopbackrig.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double NanosecondsPer(Clock::duration elapsed, int64_t count)
{
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

CurlHttpClientOptions Trusting(const LoopbackRig& rig)
{
    CurlHttpClientOptions options;
    options.mCaBundle = rig.CaPath();
    return options;
}

struct Counter
{
    void OnAnswer(const std::string&, bool ok, uint32_t, uint32_t)
    {
        mOk += ok;
        ++mAnswers;
    }
    int64_t mAnswers = 0, mOk = 0;
    ConnectionList mList;
};

// Holds the client's worker in a transfer that lasts until Release.
class HeldWorker
{
public:
    HeldWorker(LoopbackRig& rig, CurlHttpClient& client, const char* gate) : mRig(rig), mGate(gate)
    {
        const size_t before = rig.Arrivals().size();
        client.Request(nullptr, 0, rig.Url("http", std::string("/gate?name=") + gate), "GET", "", 60);
        rig.WaitForArrivals(before + 1);
    }
    ~HeldWorker() { LoopbackRig::FetchAside(mRig.Url("http", std::string("/release?name=") + mGate)); }

private:
    LoopbackRig& mRig;
    const char* mGate;
};

// What queuing a request must at least cost: the record copied into a
// vector under a mutex.
double QueuePushNanoseconds(const std::string& url, int64_t count)
{
    struct Record
    {
        std::string url, body, response;
        void* callback;
        uint32_t timeout, handle;
    };
    std::mutex mutex;
    std::vector<Record> queue;
    const auto start = Clock::now();
    for (int64_t i = 0; i < count; ++i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({url, std::string(), std::string(), nullptr, 5, 1});
        benchmark::DoNotOptimize(queue.data());
    }
    return NanosecondsPer(Clock::now() - start, count);
}

void BM_RequestWhileTheWorkerTransfers(benchmark::State& state)
{
    LoopbackRig rig;
    // Queued requests go to a closed port, so the worker's catching up at
    // shutdown costs one refused connection each.
    const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackRig::ClosedPort()) + "/";
    const double baseline = QueuePushNanoseconds(url, state.max_iterations);
    CurlHttpClient client(Trusting(rig));
    {
        HeldWorker held(rig, client, "request");
        const auto start = Clock::now();
        for (auto _ : state)
            client.Request(nullptr, 1, url, "GET", "", 5);
        state.counters["ns_per_request"] = NanosecondsPer(Clock::now() - start, state.iterations());
    }
    state.counters["ns_queue_push_baseline"] = baseline;
    state.counters["ratio_to_baseline"] = state.counters["ns_per_request"] / baseline;
}
BENCHMARK(BM_RequestWhileTheWorkerTransfers)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_UpdateWhileTheWorkerTransfers(benchmark::State& state)
{
    LoopbackRig rig;
    std::mutex mutex;
    const int64_t baselineCount = 1000000;
    auto start = Clock::now();
    for (int64_t i = 0; i < baselineCount; ++i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
    const double baseline = NanosecondsPer(Clock::now() - start, baselineCount);
    CurlHttpClient client(Trusting(rig));
    {
        HeldWorker held(rig, client, "update");
        start = Clock::now();
        for (auto _ : state)
            client.Update();
        state.counters["ns_per_update"] = NanosecondsPer(Clock::now() - start, state.iterations());
    }
    state.counters["ns_lock_baseline"] = baseline;
    state.counters["ratio_to_baseline"] = state.counters["ns_per_update"] / baseline;
}
BENCHMARK(BM_UpdateWhileTheWorkerTransfers)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

// GETs made one after another, each on a handle of its own, with the
// client's options.
double NewHandleEachMicroseconds(const LoopbackRig& rig, const std::string& url, int64_t count)
{
    const auto start = Clock::now();
    for (int64_t i = 0; i < count; ++i)
    {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 5L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_CAINFO, rig.CaPath().c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        curl_easy_setopt(
            h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        curl_easy_perform(h);
        curl_easy_cleanup(h);
    }
    return NanosecondsPer(Clock::now() - start, count) / 1000.0;
}

void BM_SequentialSmallGets(benchmark::State& state)
{
    LoopbackRig rig;
    const std::string url = rig.Url(state.range(0) ? "https" : "http", "/status/200");
    const double baseline = NewHandleEachMicroseconds(rig, url, state.max_iterations);
    CurlHttpClient client(Trusting(rig));
    Counter counter;
    const auto start = Clock::now();
    for (auto _ : state)
    {
        const int64_t before = counter.mAnswers;
        client.Request(
            new DelegateConnection(&counter.mList, HttpDelegate::Bind<Counter, &Counter::OnAnswer>(&counter)), 1, url,
            "GET", "", 5);
        while (counter.mAnswers == before)
        {
            client.Update();
            std::this_thread::yield();
        }
    }
    state.counters["us_per_get_reused_handle"] = NanosecondsPer(Clock::now() - start, state.iterations()) / 1000.0;
    state.counters["us_per_get_new_handle_each"] = baseline;
    state.counters["new_handle_each_over_reused"] = baseline / state.counters["us_per_get_reused_handle"];
    state.counters["answered_ok"] = static_cast<double>(counter.mOk);
    state.SetLabel(state.range(0) ? "https" : "http");
}
BENCHMARK(BM_SequentialSmallGets)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
