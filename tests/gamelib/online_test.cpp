// The Sim script class's online rows driven by real scripts in the product's
// simulation over the real HTTP client and the loopback servers: metrics
// bodies read back with jq, the script error report, server queries across
// a reset, refused addresses and the message-of-the-day picture.

#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "networklib/curl/curlhttpclient.h"
#include "networklib/metricsclient.h"
#include "networklib/motd/downloadedmotd.h"
#include "scriptlib/scripthost.h"
#include "support/loopbackrig.h"
#include "systemlib/distributionplatform.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Exactly 32 letters and digits, the shape the keyed filter in the metrics test demands of
// clientKey. The same text is searched for in the log at that test's end.
constexpr const char* kClientKey = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6";
// The escaped quotes around 12 are there on purpose: a body that embeds this text with wrong
// escaping would no longer equal the survey that jq loads from the file.
constexpr const char* kSurvey =
    R"({"OS":{"name":"Debian \"12\"","version":"6.1"},"CPU":{"numCores":8},"RAM":{"megsOfRam":16000}})";

// The release branch's addresses on the rig's TLS server.
MetricsClient MakeRigMetrics(const LoopbackRig& rig)
{
    MetricsHosts hosts;
    // Both hosts get the one TLS port, so the writes and the queries land in the same list of
    // arrivals and are told apart by path.
    hosts.metrics = hosts.clientService = "localhost:" + std::to_string(rig.Port("https"));
    return MetricsClient("release", hosts, kClientKey);
}

// A signed-in user whose account number is 12345.
class RigPlatform : public DistributionPlatform
{
public:
    bool GetUserId(uint64_t& id) override
    {
        // The same number that RigScriptServices spells as text, so the two sources of the user
        // agree.
        id = 12345;
        return true;
    }
};

class RigScriptServices : public ScriptServices
{
public:
    std::string GetPlatformUserId() override { return "12345@steam"; }
    std::string GetCrashReportUrl() override { return mCrashUrl; }
    // Empty until a test sets it. GetCrashReportUrl reads it at each call, so a test can change
    // the address between two frames without a restart.
    std::string mCrashUrl;
};

class OnlineScriptTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes gtest skip the test body but still run TearDown, which
        // copes because resetting an empty pointer does nothing.
        ASSERT_TRUE(mRig.IsReady()) << "the loopback servers did not start";
        InstallLogAndSettings();
        SetUserDataCollection(false);
        // The script lowers failNext before it raises the error, so one raised flag gives one
        // failing Update and the next frame runs clean.
        mData.Write("scripts/main.lua",
                    "function Update() if failNext then failNext = false error('boom in Update') end end");
        CurlHttpClientOptions options;
        // Lets the client verify the rig's TLS server against the rig's own authority.
        options.mCaBundle = mRig.CaPath();
        mHttp = std::make_unique<CurlHttpClient>(options);
        mQueries = std::make_unique<LuaQueryCallbacks>(*mHttp);
        mMotd = std::make_unique<DownloadedMOTDManager>(*mHttp, &mSettings, mData.Folder() / "images/");
        EngineServices& slots = mServices.Slots();
        slots.http = mHttp.get();
        slots.queries = mQueries.get();
        slots.metrics = &mMetrics;
        slots.motd = mMotd.get();
        slots.scriptServices = &mScriptServices;
        slots.hardwareStats = &mSurvey;
        slots.platform = &mPlatform;
        mStorage = std::make_unique<PersistentStorage>();
        slots.storage = mStorage.get();
        // Comes last: the game is built from the services, so the slots must already hold the
        // test's objects.
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }
    void TearDown() override
    {
        // The game goes first because it was started over the objects below. The picture manager
        // and the query callbacks were built on *mHttp, so the client goes after both.
        mGame.reset();
        mMotd.reset();
        mQueries.reset();
        mHttp.reset();
        SetUserDataCollection(false);
        ScriptedGameTest::TearDown();
    }

    // One frame in the application's order: the game, then the answers.
    void Frame() override
    {
        mGame->Update(1.0f / 30.0f);
        mHttp->Update();
    }
    // Run answers an empty text on success and the error text otherwise, so a condition that is
    // still false, or names a global not yet set, just costs another frame. The condition is
    // evaluated again and again and must have no side effects.
    bool FramesUntil(const std::string& condition)
    {
        return LoopbackRig::WaitFor([&] {
            Frame();
            return Run("assert(" + condition + ")").empty();
        });
    }
    // jq's verdict on a JSON text.
    bool Jq(const std::string& json, const std::string& filter)
    {
        const std::string in = mData.Folder() / "jq_in.json";
        TempFolder::Write(in, json);
        TempFolder::Write(mData.Folder() / "survey.json", kSurvey);
        // The / of the folder binds tighter than +, so each path is joined before the command is
        // put together. Filter and paths stand in single quotes for the shell, so a filter must
        // contain none. The survey is loaded as an array, hence $survey[0] in the filters.
        const std::string command = "jq -e --slurpfile survey '" + mData.Folder() / "survey.json" + "' '" + filter +
                                    "' '" + in + "' > /dev/null";
        // With -e, jq's exit status is nonzero when the last result is false or null. Text that
        // does not parse also fails, so true means the filter really held.
        return std::system(command.c_str()) == 0;
    }
    // Keeps the rig's order, which lets a test speak of the first and second request on a path.
    std::vector<LoopbackRig::Arrival> ArrivalsAt(const std::string& path)
    {
        std::vector<LoopbackRig::Arrival> out;
        for (const LoopbackRig::Arrival& a : mRig.Arrivals())
            if (a.path == path)
                out.push_back(a);
        return out;
    }
    std::string Url(const std::string& path) { return mRig.Url("https", path); }

    LoopbackRig mRig;
    MetricsClient mMetrics = MakeRigMetrics(mRig);
    RigScriptServices mScriptServices;
    RigPlatform mPlatform;
    const std::string mSurvey = kSurvey;
    std::unique_ptr<CurlHttpClient> mHttp;
    std::unique_ptr<LuaQueryCallbacks> mQueries;
    std::unique_ptr<DownloadedMOTDManager> mMotd;
    std::unique_ptr<PersistentStorage> mStorage;
};
} // namespace

TEST_F(OnlineScriptTest, MetricsBodiesCarryTheKeyAndTheScriptsDataOnlyWhileCollectionIsOn)
{
    // The query is answered even with collection off, giving 'true' and 200 joined as 'true200'.
    // Waiting for that answer gives the two sends before it time to show up, if they were sent at
    // all.
    ASSERT_EQ(Run(R"(
        TheSim:SendProfileStats('{"fps": 1}')
        TheSim:SendHardwareStats()
        TheSim:QueryStats('{"q": "off"}', function(text, ok, status) first = tostring(ok) .. status end)
    )"),
              "");
    ASSERT_TRUE(FramesUntil("first == 'true200'"));
    EXPECT_TRUE(ArrivalsAt("/write").empty()) << "data collection is off";

    ASSERT_EQ(Run(R"(
        TheSim:EnableUserDataCollection(true)
        TheSim:SendProfileStats('{"fps": 60, "scene": "camp"}')
        TheSim:SendHardwareStats()
        TheSim:SendProfileStats('not json')
        TheSim:QueryStats('{"q": "top"}', function(text, ok, status) answer = text .. ':' .. tostring(ok) .. ':' .. status end)
    )"),
              "");
    ASSERT_TRUE(FramesUntil("answer == 'ok:true:200'"));
    // Four arrivals: the query from the first half, then two writes and one query from this half.
    ASSERT_TRUE(mRig.WaitForArrivals(4));
    const std::vector<LoopbackRig::Arrival> writes = ArrivalsAt("/write");
    const std::vector<LoopbackRig::Arrival> queries = ArrivalsAt("/analysisCL");
    ASSERT_EQ(writes.size(), 2u) << "the text that is not JSON is not sent";
    ASSERT_EQ(queries.size(), 2u);
    // keys_unsorted keeps the order of the text, so this pins clientKey before metricData as well
    // as the absence of further keys.
    const std::string keyed =
        R"(keys_unsorted == ["clientKey", "metricData"] and (.clientKey | test("^[A-Za-z0-9]{32}$")))";
    int profiles = 0, hardware = 0;
    for (const LoopbackRig::Arrival& a : writes)
    {
        EXPECT_EQ(a.server, "https");
        EXPECT_EQ(a.method, "POST");
        EXPECT_TRUE(Jq(a.body, keyed)) << a.body;
        // The two writes may arrive in either order, so each body is tried against both filters
        // and the true results, worth 1 each, are added up.
        profiles += Jq(a.body, R"(.metricData == {"fps": 60, "scene": "camp"})");
        hardware += Jq(
            a.body,
            R"(.metricData | keys_unsorted == ["user", "sysinfo"] and .user == "12345@steam" and .sysinfo == $survey[0])");
    }
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(hardware, 1);
    // Index 1, because index 0 is the query asked while collection was off.
    EXPECT_TRUE(Jq(queries[1].body, keyed + R"( and .metricData == {"q": "top"})")) << queries[1].body;
    EXPECT_EQ(LogCount(kClientKey), 0u) << "the key is never logged";
}

TEST_F(OnlineScriptTest, TheScriptErrorReportTravelsOnlyOverHttps)
{
    ASSERT_EQ(Run("TheSim:EnableUserDataCollection(true) failNext = true"), "");
    // Plain http: the failing Update leads to one log line in place of a report.
    mScriptServices.mCrashUrl = mRig.Url("http", "/submitCrash");
    Frame();
    EXPECT_EQ(LogCount("Script error report not sent"), 1u);

    SetLuaErrorShown(false);
    mScriptServices.mCrashUrl = Url("/submitCrash");
    ASSERT_EQ(Run("failNext = true"), "");
    Frame();
    ASSERT_TRUE(mRig.WaitForArrivals(1));
    const std::vector<LoopbackRig::Arrival> reports = ArrivalsAt("/submitCrash");
    // Both attempts used the same path, so a report that had slipped out over http would make this
    // two.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].server, "https");
    EXPECT_TRUE(Jq(
        reports[0].body,
        R"(.user == "12345@steam" and .game == "Wildlorn" and (.callstack | test("boom in Update")) and .build == 341281)"))
        << reports[0].body;
    // The report travels as a query without a callback. Frames go on until its answer has been
    // taken in, so that nothing is still under way at teardown.
    ASSERT_TRUE(LoopbackRig::WaitFor([&] {
        Frame();
        return LogCount("QueryServerComplete no callback") == 1;
    }));
}

TEST_F(OnlineScriptTest, AQueryOutstandingAtAResetCallsNothingAndRefusedAddressesAskNothing)
{
    // The file scheme is refused in either letter case. The third call uses the address that the
    // last query of this test succeeds with, so its refusal comes from its other arguments. Only
    // the fourth goes out.
    ASSERT_EQ(Run(R"(
        TheSim:QueryServer('file:///etc/hostname', function(text) leaked = text end, 'GET')
        TheSim:QueryServer('FILE:///etc/hostname', function(text) leaked = text end)
        TheSim:QueryServer(')" +
                  Url("/echo") + R"(', function(text) leaked = text end, 'GET', '', 0)
        TheSim:QueryServer(')" +
                  mRig.Url("http", "/gate") + R"(', function(text) stale = text end, 'GET')
    )"),
              "");
    EXPECT_EQ(LogCount("refused"), 3u);
    // Makes sure the gated query has reached the server before the reset; otherwise the reset
    // might cancel something not yet sent. Refused calls send nothing, so the one arrival must be
    // this one.
    ASSERT_TRUE(mRig.WaitForArrivals(1));
    mGame->RequestReset();
    Frame();
    EXPECT_EQ(LogCount("Cancelling LuaQueryCallback handle"), 1u);
    // Lets the held answer go after its handle was cancelled, so it comes back to a handle that is
    // no longer known.
    LoopbackRig::FetchAside(mRig.Url("http", "/release"));
    ASSERT_TRUE(LoopbackRig::WaitFor([&] {
        Frame();
        return LogCount("QueryServerComplete for non-existent handle") == 1;
    }));

    // The new script state asks and is answered; nothing reached the old one.
    ASSERT_EQ(Run("TheSim:QueryServer('" + Url("/echo") +
                  "', function(text, ok, status) got = tostring(ok) .. status end, 'POST', 'x=1')"),
              "");
    ASSERT_TRUE(FramesUntil("got == 'true200'"));
    // Read in the new script state: an old callback run there by mistake would have set one of
    // these globals.
    EXPECT_EQ(Run("assert(leaked == nil and stale == nil)"), "");
    EXPECT_EQ(mQueries->GetPendingCount(), 0u);
}

TEST_F(OnlineScriptTest, TheMOTDPictureReachesTheScriptsCallback)
{
    TempFolder::Write(mRig.Folder() + "/files/motd.tex", std::string("VTEX") + std::string(20, '\x01'));
    const std::string url = Url("/file/motd.tex");
    // The boolean must be a real one: nil raises an error and is not taken as false.
    EXPECT_NE(Run("TheSim:GetMOTDImage('" + url + "', nil, 'id', print)").find("boolean expected, got nil"),
              std::string::npos);
    ASSERT_EQ(Run("TheSim:GetMOTDImage('" + url + "', false, 'news-1', function(ok) first = ok end)"), "");
    ASSERT_TRUE(FramesUntil("first == true"));
    EXPECT_STREQ(mSettings.GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER), "news-1");

    // Cached under that id: answered at once, nothing asked.
    ASSERT_EQ(Run("TheSim:GetMOTDImage('" + url + "', false, 'news-1', function(ok) second = ok end)"), "");
    // No frame runs between the call and this check, so the callback must have run inside
    // GetMOTDImage.
    EXPECT_EQ(Run("assert(second == true)"), "");
    // A 404 leaves the older picture, and the callback hears false.
    ASSERT_EQ(Run("TheSim:GetMOTDImage('" + Url("/status/404") + "', false, 'news-2', function(ok) third = ok end)"),
              "");
    // In Lua nil is not equal to false, so this cannot pass before the callback has run.
    ASSERT_TRUE(FramesUntil("third == false"));
    // Two good calls used this address, but the second was answered from the cache.
    EXPECT_EQ(ArrivalsAt("/file/motd.tex").size(), 1u);
    EXPECT_STREQ(mSettings.GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER), "news-1");
    EXPECT_EQ(LogCount("Last called Lua"), 0u);
}
