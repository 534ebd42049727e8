// The HTTP client against the loopback servers: answers and failures, the
// worker's order, the reused handle, delivery through connections and
// shutdown. Threaded (the client's worker): the suite runs under
// ThreadSanitizer too.

#include "nettestutil.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
class HttpClientThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mRig.IsReady()) << "the loopback servers did not start"; }

    // One request on a client of its own; the answers it got.
    std::vector<HttpAnswer> RequestOnce(const CurlHttpClientOptions& options, const std::string& url,
                                        uint32_t timeout = 10)
    {
        CurlHttpClient client(options);
        Recorder recorder;
        // EXPECT rather than ASSERT, because a fatal assertion cannot leave a function that
        // returns a value. A failed wait shows up in the caller as a missing answer.
        EXPECT_TRUE(client.Request(recorder.Connect(), 77, url, "GET", "", timeout)) << url;
        EXPECT_TRUE(DeliverUntil(client, recorder, 1)) << url;
        EXPECT_TRUE(recorder.mConnections.IsEmpty()) << "the spent connection is freed";
        return recorder.mAnswers;
    }

    LogCapture mLog;
    LoopbackRig mRig;
};
} // namespace

TEST_F(HttpClientThreadsTest, AnswersCarryBodyStatusAndHandle)
{
    // With the scheme in capitals the address must still be accepted as https.
    std::string upper = mRig.Url("https", "/status/200");
    upper.replace(0, 5, "HTTPS");
    struct Case
    {
        std::string url;
        uint32_t status;
        std::string body;
    } cases[] = {
        {mRig.Url("http", "/status/200"), 200, "status 200"},
        {mRig.Url("https", "/status/200"), 200, "status 200"},
        // An HTTP error status is a transfer that ran to its end.
        {mRig.Url("https", "/status/404"), 404, "status 404"},
        {upper, 200, "status 200"},
        // A redirect is answered as it is, never followed to a file.
        {mRig.Url("http", "/redirect?to=file:///etc/hostname"), 302, "moved"},
    };
    for (const Case& c : cases)
    {
        const std::vector<HttpAnswer> answers = RequestOnce(TrustingRig(mRig), c.url);
        ASSERT_EQ(answers.size(), 1u) << c.url;
        EXPECT_TRUE(answers[0].ok) << c.url;
        EXPECT_EQ(answers[0].status, c.status) << c.url;
        EXPECT_EQ(answers[0].response, c.body) << c.url;
        EXPECT_EQ(answers[0].handle, 77u);
    }
    // A 404 or a 302 is not a transfer error, so nothing may be logged for it.
    EXPECT_EQ(mLog.Count("CURL ERROR:"), 0u);
    for (const LoopbackRig::Arrival& a : mRig.Arrivals())
        EXPECT_EQ(a.userAgent, "wildlorn/1.0");
}

// A status of 0 means that the failure came before any response, as with a bad certificate or a
// closed port. In the rows with 200 the status had already arrived when the body proved too slow,
// cut off or too large, and the answer still counts as failed.
TEST_F(HttpClientThreadsTest, EveryFailureEndsInOneCompletionWithTheLibrarysError)
{
    CurlHttpClientOptions small = TrustingRig(mRig);
    // This is 65536 bytes. The row asking for 1048576 fails and the request at the end for exactly
    // 65536 passes, so the limit itself is allowed.
    small.mMaxResponseBytes = 64 * 1024;
    CurlHttpClientOptions noBundle = TrustingRig(mRig);
    noBundle.mCaBundle = mRig.Folder() + "/missing.crt";
    std::string upperRogue = mRig.Url("rogue", "/status/200");
    upperRogue.replace(0, 5, "HTTPS");
    struct Case
    {
        const char* what;
        CurlHttpClientOptions options;
        std::string url;
        uint32_t timeout;
        uint32_t status; // as read after the transfer
    } cases[] = {
        {"rogue CA", TrustingRig(mRig), mRig.Url("rogue", "/status/200"), 10, 0},
        {"rogue CA, scheme in capitals", TrustingRig(mRig), upperRogue, 10, 0},
        {"wrong host name", TrustingRig(mRig), mRig.Url("wronghost", "/status/200"), 10, 0},
        {"no bundle", noBundle, mRig.Url("https", "/status/200"), 10, 0},
        {"closed port", TrustingRig(mRig), "http://127.0.0.1:" + std::to_string(LoopbackRig::ClosedPort()) + "/", 10,
         0},
        {"dripping past the time-out", TrustingRig(mRig), mRig.Url("http", "/drip?bytes=60&ms=100"), 1, 200},
        {"cut short", TrustingRig(mRig), mRig.Url("http", "/cut"), 10, 200},
        {"past the size ceiling", small, mRig.Url("http", "/big?bytes=1048576"), 10, 200},
    };
    // The rows share one log, so the increment in the check asks for exactly one new error line
    // per row.
    size_t errors = 0;
    for (const Case& c : cases)
    {
        const std::vector<HttpAnswer> answers = RequestOnce(c.options, c.url, c.timeout);
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_FALSE(answers[0].ok) << c.what;
        EXPECT_EQ(answers[0].status, c.status) << c.what;
        EXPECT_EQ(mLog.Count("CURL ERROR:"), ++errors) << c.what;
    }
    // Right at the ceiling the answer is whole.
    const std::vector<HttpAnswer> atCeiling = RequestOnce(small, mRig.Url("http", "/big?bytes=65536"));
    ASSERT_EQ(atCeiling.size(), 1u);
    EXPECT_TRUE(atCeiling[0].ok);
    EXPECT_EQ(atCeiling[0].response.size(), 65536u);
}

// The worker takes the newest waiting request first. While /gate holds it, requests 1, 2 and 3
// pile up, and after the release the answers come as 0, 3, 2, 1.
TEST_F(HttpClientThreadsTest, RequestsQueuedBehindABusyWorkerRunNewestFirstOnOneConnection)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder recorder;
    ASSERT_TRUE(client.Request(recorder.Connect(), 0, mRig.Url("http", "/gate"), "GET", "", 30));
    // The gate request must be in progress before the others are queued; otherwise the worker
    // could pick a newer one first.
    ASSERT_TRUE(mRig.WaitForArrivals(1));
    for (uint32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(
            client.Request(recorder.Connect(), n, mRig.Url("http", "/echo?n=" + std::to_string(n)), "GET", "", 30));
    // The release has to go past the client, whose worker is stuck in the gate.
    LoopbackRig::FetchAside(mRig.Url("http", "/release"));
    ASSERT_TRUE(DeliverUntil(client, recorder, 4));
    std::vector<uint32_t> order;
    for (const HttpAnswer& a : recorder.mAnswers)
        order.push_back(a.handle);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 3, 2, 1}));

    std::vector<std::string> arrived;
    std::set<int> ports;
    // The release request came over a connection of its own and would add a second port to the
    // set.
    for (const LoopbackRig::Arrival& a : mRig.Arrivals())
        if (a.path != "/release")
        {
            arrived.push_back(a.path + "?" + a.query);
            ports.insert(a.peerPort);
        }
    EXPECT_EQ(arrived, (std::vector<std::string>{"/gate?", "/echo?n=3", "/echo?n=2", "/echo?n=1"}));
    EXPECT_EQ(ports.size(), 1u) << "the one handle keeps its connection";
}

// A body makes the request a POST whatever the method text says. The second request then shows
// that the reused handle keeps neither the method nor the body of the first.
TEST_F(HttpClientThreadsTest, AGetAfterAPostOnTheSameHandleHasNoBody)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder recorder;
    ASSERT_TRUE(client.Request(recorder.Connect(), 1, mRig.Url("https", "/echo"), "GET", "a=1&b=2", 10));
    // Wait before making the next request, so that the two cannot swap places in the newest-first
    // queue.
    ASSERT_TRUE(DeliverUntil(client, recorder, 1));
    // The method text is not what decides: an empty body is a GET.
    ASSERT_TRUE(client.Request(recorder.Connect(), 2, mRig.Url("https", "/echo"), "POST", "", 10));
    ASSERT_TRUE(DeliverUntil(client, recorder, 2));
    const std::vector<LoopbackRig::Arrival> arrivals = mRig.Arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].method, "POST");
    EXPECT_EQ(arrivals[0].body, "a=1&b=2");
    EXPECT_EQ(arrivals[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(arrivals[1].method, "GET");
    EXPECT_EQ(arrivals[1].length, 0u);
    EXPECT_NE(recorder.mAnswers[1].response.find("\"method\": \"GET\""), std::string::npos);
}

TEST_F(HttpClientThreadsTest, ARequestWithoutCallbackIsMadeButNeverAnswered)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder recorder;
    ASSERT_TRUE(client.Request(nullptr, 1, mRig.Url("http", "/status/500"), "GET", "", 10));
    // Once it has arrived the worker is busy with it, so the second request cannot overtake it.
    ASSERT_TRUE(mRig.WaitForArrivals(1));
    // One transfer at a time: once this one is answered the first is done.
    ASSERT_TRUE(client.Request(recorder.Connect(), 2, mRig.Url("http", "/echo"), "GET", "", 10));
    ASSERT_TRUE(DeliverUntil(client, recorder, 1));
    // One more delivery round would bring out an answer for the first request, if one had been
    // kept.
    client.Update();
    ASSERT_EQ(recorder.mAnswers.size(), 1u);
    EXPECT_EQ(recorder.mAnswers[0].handle, 2u);
    EXPECT_EQ(mRig.Arrivals().size(), 2u);
}

TEST_F(HttpClientThreadsTest, AReceiverGoneBeforeItsAnswerIsSkippedAndTheOthersRun)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder first, third;
    auto second = std::make_unique<Recorder>();
    ASSERT_TRUE(client.Request(first.Connect(), 1, mRig.Url("http", "/echo"), "GET", "", 10));
    ASSERT_TRUE(client.Request(second->Connect(), 2, mRig.Url("http", "/echo"), "GET", "", 10));
    ASSERT_TRUE(client.Request(third.Connect(), 3, mRig.Url("http", "/echo"), "GET", "", 10));
    // Finished answers wait in the client until Update(), so all three can be ready before a
    // receiver is destroyed. That puts its end between completion and delivery, the moment under
    // test.
    ASSERT_TRUE(LoopbackRig::WaitFor([&] { return client.GetUndeliveredCount() == 3; }));
    second.reset();
    client.Update();
    ASSERT_EQ(first.mAnswers.size(), 1u);
    ASSERT_EQ(third.mAnswers.size(), 1u);
    EXPECT_TRUE(first.mConnections.IsEmpty());
    // The answer without a receiver is dropped, not kept for a later round.
    EXPECT_EQ(client.GetUndeliveredCount(), 0u);
}

TEST_F(HttpClientThreadsTest, ShutdownCarriesOutWhatIsQueuedAndAnswersNothing)
{
    // Declared before the client so that it outlives it: the connections are still in the
    // recorder's list while the client shuts down.
    Recorder recorder;
    auto client = std::make_unique<CurlHttpClient>(TrustingRig(mRig));
    ASSERT_TRUE(client->Request(recorder.Connect(), 1, mRig.Url("http", "/slow?ms=200"), "GET", "", 10));
    ASSERT_TRUE(client->Request(recorder.Connect(), 2, mRig.Url("http", "/echo?a"), "GET", "", 10));
    ASSERT_TRUE(client->Request(recorder.Connect(), 3, mRig.Url("https", "/echo?b"), "GET", "", 10));
    // The destructor returns only after the worker has finished the queue, so all three requests
    // reach the server. As Update() is not called, none is delivered, yet their connections are
    // freed.
    client.reset();
    EXPECT_EQ(mRig.Arrivals().size(), 3u);
    EXPECT_TRUE(recorder.mAnswers.empty());
    EXPECT_TRUE(recorder.mConnections.IsEmpty()) << "every connection was freed";
    EXPECT_EQ(mLog.Count("HttpClient::ClientThread::Main() complete"), 1u);
}

TEST_F(HttpClientThreadsTest, NoTimeOutAndForeignSchemesAreRefusedWithoutARequest)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder recorder;
    // A time-out of 0 is refused even with a good address. The other rows fail on the address: a
    // foreign scheme in either letter case, none at all, or a leading space, which is not trimmed
    // away.
    const std::pair<std::string, uint32_t> refused[] = {
        {mRig.Url("http", "/echo"), 0},
        {"file:///etc/hostname", 5},
        {"FILE:///etc/hostname", 5},
        {"ftp://127.0.0.1/", 5},
        {"", 5},
        {" http://127.0.0.1/", 5},
    };
    for (const auto& [url, timeout] : refused)
        EXPECT_FALSE(client.Request(recorder.Connect(), 1, url, "GET", "", timeout)) << url;
    EXPECT_TRUE(recorder.mConnections.IsEmpty()) << "a refused request's connection is freed at once";
    EXPECT_EQ(mLog.Count("refused"), std::size(refused));
    // The worker is still there for the next request.
    ASSERT_TRUE(client.Request(recorder.Connect(), 2, mRig.Url("http", "/echo"), "GET", "", 5));
    ASSERT_TRUE(DeliverUntil(client, recorder, 1));
    // Only the last request reached the server, so none of the refused ones was queued.
    EXPECT_EQ(mRig.Arrivals().size(), 1u);
}

TEST_F(HttpClientThreadsTest, AFullQueueRefusesTheNextRequestUntilTheWorkerCatchesUp)
{
    CurlHttpClient client(TrustingRig(mRig));
    Recorder recorder;
    ASSERT_TRUE(client.Request(nullptr, 0, mRig.Url("http", "/gate?name=full"), "GET", "", 30));
    ASSERT_TRUE(mRig.WaitForArrivals(1));
    // Nothing listens on this port, so the filler requests fail quickly once the gate opens.
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackRig::ClosedPort()) + "/";
    size_t queued = 0;
    // The assertion bounds the loop: without it, a queue that took everything would keep the test
    // running for ever.
    while (client.Request(nullptr, 1, closed, "GET", "", 5))
        ASSERT_LT(++queued, 100000u) << "the queue never fills";
    // The gate request is already with the worker and takes no place in the queue, so 1024 more
    // fit.
    EXPECT_EQ(queued, 1024u);
    EXPECT_FALSE(client.Request(recorder.Connect(), 2, mRig.Url("http", "/echo"), "GET", "", 5));
    EXPECT_TRUE(recorder.mConnections.IsEmpty());
    LoopbackRig::FetchAside(mRig.Url("http", "/release?name=full"));
    // Retries until the worker has made room. A refused try frees its connection and brings no
    // answer, so the recorder hears only from the accepted one, which as the newest runs before
    // the fillers still waiting.
    ASSERT_TRUE(LoopbackRig::WaitFor(
        [&] { return client.Request(recorder.Connect(), 3, mRig.Url("http", "/echo"), "GET", "", 5); }));
    ASSERT_TRUE(DeliverUntil(client, recorder, 1));
    EXPECT_EQ(recorder.mAnswers[0].handle, 3u);
}
