// The local distribution platform on real folders: its user, statistics,
// installed content, configuration and call results, and how it reads files
// that are not what they should be.

#include "systemlib/logger.h"
#include "systemlib/steam/localplatform.h"
#include "systemlib/steam/remotestorage.h"

#include "support/logcapture.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <jansson.h>

#include <cmath>
#include <filesystem>
#include <thread>

namespace
{
// Gives each test an empty temporary folder and a logger writing into it. The platform logs
// through the global sLogger, so a test can read the log file back and count the lines it caused.
class LocalPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mDocs / "test_log.txt", "");
        sLogger = &mLogger;
    }
    // Runs before the members are destroyed, so the global does not outlive the logger it points
    // at.
    void TearDown() override { sLogger = nullptr; }

    // Ends in a slash because file names are appended to it directly.
    std::string Folder() const { return mDocs / "platform/"; }
    void Write(const std::string& name, const std::string& text) { TempFolder::Write(Folder() + name, text); }
    std::string Log() const { return TempFolder::Read(mDocs / "test_log.txt"); }
    // Counts over the whole log of the test so far. Tests that loop over cases therefore compare
    // with a count taken earlier or expect the total.
    size_t LogCount(const std::string& needle) const { return CountOf(Log(), needle); }
    // The user id of one run of a platform over the folder.
    uint64_t RunUser()
    {
        // Goes through a full start and shutdown, so two calls in a row act like two launches of
        // the program over the same folder.
        LocalPlatform platform(Folder());
        EXPECT_EQ(platform.Initialize(0, nullptr), 0);
        uint64_t id = 0;
        EXPECT_TRUE(platform.GetUserId(id));
        platform.Shutdown();
        return id;
    }

    // Declared before the logger and so destroyed after it: the folder outlives the logger that
    // writes there.
    TempFolder mDocs;
    Logger mLogger;
};

TEST_F(LocalPlatformTest, AFreshPlatformMakesItsUserOnceAndKeepsIt)
{
    const uint64_t first = RunUser();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(RunUser(), first);
    // The exact text is compared because the file is the only thing that carries the user from one
    // run to the next.
    EXPECT_EQ(TempFolder::Read(Folder() + "user.ini"), "[user]\nid = " + std::to_string(first) + "\nname = Player\n");
    // Made at random, not from the machine or the login: another fresh
    // platform on the same machine has another user.
    std::filesystem::remove_all(Folder());
    EXPECT_NE(RunUser(), first);
    // An ordinary first start is no fault, so creating the missing file must not log anything.
    EXPECT_EQ(LogCount("LocalPlatform:"), 0u) << Log();
}

TEST_F(LocalPlatformTest, AUserFileGivesItsUserAndName)
{
    // The id is the largest 64-bit value, which a signed or floating-point parse would spoil. The
    // comment line, the indentation, the trailing spaces and the CRLF endings must all be
    // tolerated, while the space inside the name is kept.
    Write("user.ini", "; the signed-in user\r\n[user]\r\n  id = 18446744073709551615  \r\nname = Ada Lovelace\r\n");
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    uint64_t id = 0;
    ASSERT_TRUE(platform.GetUserId(id));
    EXPECT_EQ(id, 18446744073709551615ull);
    EXPECT_EQ(platform.GetUserName(), "Ada Lovelace");
}

TEST_F(LocalPlatformTest, AUserFileThatIsNoUserLogsALineAndGivesAFreshUser)
{
    const struct
    {
        // A std::string, because the last case holds a zero byte that a plain C string would end
        // at. Its explicit length 15 is 7 bytes for the first line and 8 for the second, zero byte
        // included.
        std::string text;
        const char* logged;
    } cases[] = {
        {"[user]\nid = twelve\n", "is not a number"},
        {"[user]\nid = 12x\n", "is not a number"},
        {"[user]\nid = -5\n", "is not a number"},
        {"[user]\nid = 0\n", "is not a number"},
        {"[user]\nid = 0123\n", "is not a number"},
        {"[user]\nid = 18446744073709551616\n", "is not a number"},
        {"id = 5\n[user]\n", "is not an ini file (line 1)"},
        {"[user]\nid 5\n", "is not an ini file (line 2)"},
        {"[user\nid = 5\n", "is not an ini file (line 1)"},
        {std::string("[user]\nid = 5\0\n", 15), "is not an ini file (line 2)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::filesystem::remove_all(Folder());
        Write("user.ini", c.text);
        // The log keeps growing over the cases, and several share one message, so only the
        // increase is meaningful.
        const size_t before = LogCount(c.logged);
        const uint64_t id = RunUser();
        EXPECT_EQ(LogCount(c.logged), before + 1) << Log();
        EXPECT_NE(id, 0u);
        // Several broken files contain a readable 5; it must not be salvaged from a file that was
        // rejected.
        EXPECT_NE(id, 5u);
        EXPECT_EQ(RunUser(), id) << "the fresh user is written and kept";
    }
}

TEST_F(LocalPlatformTest, TheConfigurationDecidesStartAndQuitAndIsLoggedAsData)
{
    Write("platform.ini", "[platform]\ninitialize_result = 7\n");
    {
        LocalPlatform platform(Folder());
        // The configured number is handed back as the result of the start, and anything but 0
        // leaves the platform not running.
        EXPECT_EQ(platform.Initialize(0, nullptr), 7);
        uint64_t id = 0;
        EXPECT_FALSE(platform.GetUserId(id)) << "a platform that did not start has no user";
        EXPECT_EQ(SteamRemoteStorage(), nullptr);
        EXPECT_FALSE(platform.SetStat("kills", 1.0f));
        platform.Shutdown();
    }
    // A start that failed writes nothing, not even after SetStat and Shutdown were called on it.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "user.ini"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "stats.json"));

    Write("platform.ini", "[platform]\nquit_requested = TRUE\n[services]\nmetrics_host = 127.0.0.1:8443\n");
    {
        LocalPlatform platform(Folder());
        EXPECT_EQ(platform.Initialize(0, nullptr), 0);
        // The value is written in capitals in the file, so the reading of true ignores case.
        EXPECT_TRUE(platform.IsQuitRequested());
        EXPECT_NE(SteamRemoteStorage(), nullptr) << "the cloud store comes up with the platform";
        EXPECT_EQ(platform.GetServiceSetting("metrics_host"), "127.0.0.1:8443");
        // A key that is not configured reads as empty text, with no separate error.
        EXPECT_EQ(platform.GetServiceSetting("crash_host"), "");
        platform.Shutdown();
        // The global store pointer goes back to null with the platform, so callers have to test it
        // again after a shutdown.
        EXPECT_EQ(SteamRemoteStorage(), nullptr);
    }

    // A value the platform cannot read is logged literally and read as the default.
    Write("platform.ini", "[platform]\ninitialize_result = %s%n%x\nquit_requested = yes\n");
    // The percent signs would be taken as conversions if the value were used as the log's format
    // string; finding them unchanged in the log shows it was passed as an argument. Both
    // unreadable values fall back: the start gives 0 and no quit is requested.
    LocalPlatform platform(Folder());
    EXPECT_EQ(platform.Initialize(0, nullptr), 0);
    EXPECT_FALSE(platform.IsQuitRequested());
    EXPECT_EQ(LogCount("initialize_result '%s%n%x' is not a number"), 1u) << Log();
}

// The statistics file as a map of numbers.
std::map<std::string, double> ReadStats(const std::string& path)
{
    // A file that does not load gives a null root. Jansson's loop then runs zero times and its
    // decref accepts null, so the caller gets an empty map and a failed comparison, not a crash.
    std::map<std::string, double> stats;
    json_error_t error;
    json_t* root = json_load_file(path.c_str(), 0, &error);
    const char* name;
    json_t* value;
    json_object_foreach(root, name, value) stats[name] = json_number_value(value);
    // Names and values seen in the loop are borrowed from the root; the map holds copies, so the
    // root can be released here.
    json_decref(root);
    return stats;
}

TEST_F(LocalPlatformTest, StatisticsAreStoredAtShutdownAndKeptAcrossRuns)
{
    {
        LocalPlatform platform(Folder());
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        EXPECT_TRUE(platform.SetStat("kills", 3.0f));
        EXPECT_TRUE(platform.SetStat("days \"survived\"", 12.5f));
        // Sets the same name again: the later value replaces the first, and the file ends with 4,
        // not 3 or 7.
        EXPECT_TRUE(platform.SetStat("kills", 4.0f));
        EXPECT_FALSE(std::filesystem::exists(Folder() + "stats.json")) << "stored at shutdown only";
        platform.Shutdown();
    }
    // The values are exact in binary, so floats widened to double can be compared with plain
    // equality. The quotes in the name check that it is escaped in the file.
    EXPECT_EQ(ReadStats(Folder() + "stats.json"),
              (std::map<std::string, double>{{"days \"survived\"", 12.5}, {"kills", 4.0}}));
    {
        LocalPlatform platform(Folder());
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        EXPECT_TRUE(platform.SetStat("deaths", 1.0f));
        platform.Shutdown();
    }
    // Two statistics from the first run and one from the second: the old file is merged, not
    // overwritten by what this run has set.
    EXPECT_EQ(ReadStats(Folder() + "stats.json").size(), 3u);
}

TEST_F(LocalPlatformTest, StatisticsTheFileCannotHoldAreRefusedAndLoggedOnce)
{
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    // JSON has no form for NaN or infinity, so these are turned away at the call and cannot spoil
    // the file at shutdown.
    EXPECT_FALSE(platform.SetStat("a", NAN));
    EXPECT_FALSE(platform.SetStat("a", INFINITY));
    EXPECT_FALSE(platform.SetStat("", 1.0f));
    EXPECT_FALSE(platform.SetStat(std::string(129, 'x'), 1.0f));
    // The limit is 128 bytes inclusive. This name takes the first place of kMaxStats, which is why
    // the loop below starts at 1 and adds only kMaxStats - 1 more.
    EXPECT_TRUE(platform.SetStat(std::string(128, 'x'), 1.0f));
    EXPECT_FALSE(platform.SetStat("bad \xff utf-8", 1.0f));
    EXPECT_FALSE(platform.SetStat(std::string("a\0b", 3), 1.0f));
    for (size_t i = 1; i < LocalPlatform::kMaxStats; ++i)
        ASSERT_TRUE(platform.SetStat("stat" + std::to_string(i), 1.0f));
    EXPECT_FALSE(platform.SetStat("one too many", 1.0f));
    EXPECT_TRUE(platform.SetStat("stat1", 2.0f)) << "an existing statistic still changes";
    // Seven calls were refused up to here but one line is logged, so a caller that repeats a bad
    // value every frame cannot flood the log.
    EXPECT_EQ(LogCount("a statistic was refused"), 1u);
    platform.Shutdown();
    EXPECT_EQ(ReadStats(Folder() + "stats.json").size(), LocalPlatform::kMaxStats);
}

TEST_F(LocalPlatformTest, AStatisticsFileThatIsNoObjectOfNumbersStartsAfresh)
{
    // In turn: an array, a text value, a truncated object, no JSON at all, and a null value. One
    // wrong value is enough to drop the whole file.
    for (const char* text : {"[1, 2]", "{\"kills\": \"three\"}", "{\"kills\": 3", "not json", "{\"a\": null}"})
    {
        SCOPED_TRACE(text);
        Write("stats.json", text);
        LocalPlatform platform(Folder());
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        // Taken after Initialize, so the new line has to come from SetStat: the file is first read
        // when a statistic is needed.
        const size_t before = LogCount("stats.json is not an object of numbers");
        EXPECT_TRUE(platform.SetStat("fresh", 1.0f));
        EXPECT_EQ(LogCount("stats.json is not an object of numbers"), before + 1);
        platform.Shutdown();
        // The shutdown replaces the bad file, and nothing of its old content is carried over.
        EXPECT_EQ(ReadStats(Folder() + "stats.json"), (std::map<std::string, double>{{"fresh", 1.0}}));
    }
}

TEST_F(LocalPlatformTest, InstalledContentIsEveryContentFolderThatStaysInside)
{
    namespace fs = std::filesystem;
    const std::string content = Folder() + "content/";
    fs::create_directories(content + "3");
    // The largest id that fits 32 bits. 4294967296 below is one more and has to be refused, not
    // wrapped to 0.
    fs::create_directories(content + "4294967295");
    TempFolder::Write(content + "5", "a file");
    fs::create_directories(mDocs / "elsewhere");
    // A link out of the content folder, which must not be followed, in contrast to 8, whose target
    // lies inside.
    fs::create_directory_symlink(mDocs / "elsewhere", content + "7");
    fs::create_directory_symlink(content + "3", content + "8");
    // The target does not exist, so it cannot be shown to lie inside and is logged like a link
    // leading out.
    fs::create_directory_symlink(content + "missing", content + "9");
    // A leading zero is refused, so that one id has only one possible folder name.
    fs::create_directories(content + "012");
    fs::create_directories(content + "4294967296");
    fs::create_directories(content + "dlc");
    fs::create_directories(content + ".partial");

    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    std::map<uint32_t, std::string> installed;
    platform.GetInstalledContent(installed);
    // Paths are reported with links resolved, and the temporary folder may itself sit behind a
    // link, so the expectation is resolved too. Content 8 therefore shows the path of 3.
    const std::string real = fs::canonical(content).string() + "/";
    EXPECT_EQ(installed,
              (std::map<uint32_t, std::string>{{3, real + "3"}, {8, real + "3"}, {4294967295u, real + "4294967295"}}));
    EXPECT_EQ(LogCount("content/5 is not a folder"), 1u);
    EXPECT_EQ(LogCount("content/7 leads outside content/"), 1u);
    EXPECT_EQ(LogCount("content/9 leads outside content/"), 1u);
    for (const char* name : {"012", "4294967296", "dlc"})
        EXPECT_EQ(LogCount(std::string("content/") + name + " is not named by a content id"), 1u) << name;
    // Names starting with a dot are skipped without a line, unlike the other names that are no id.
    EXPECT_EQ(LogCount(".partial"), 0u);
}

TEST_F(LocalPlatformTest, ContentThatIsAFileIsNoContent)
{
    // A plain file stands where the folder is expected; the listing comes out empty instead of
    // failing.
    Write("content", "not a folder");
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    std::map<uint32_t, std::string> installed;
    platform.GetInstalledContent(installed);
    EXPECT_TRUE(installed.empty());
}

TEST_F(LocalPlatformTest, CallResultsFromOtherThreadsRunOnlyInsideUpdateOnTheMainThread)
{
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> ran;
    // The lambdas capture locals by reference, which holds because they run in the Update calls
    // below, while those locals still exist.
    platform.QueueCallResult([&] {
        ran.push_back("first");
        // Queued while results run: it waits for the next update.
        platform.QueueCallResult([&] { ran.push_back("later"); });
    });
    std::thread worker([&] {
        platform.QueueCallResult(
            [&] { ran.push_back(std::this_thread::get_id() == mainThread ? "from worker, on main" : "off main"); });
    });
    // Joining first makes the order certain: the worker's result is in the queue behind "first"
    // before Update runs.
    worker.join();
    EXPECT_TRUE(ran.empty()) << "nothing completes inside the call";
    platform.Update();
    // Results run in the order they were queued. The one added during this update is absent, so a
    // result that requeues itself cannot keep one update going forever.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "from worker, on main"}));
    platform.Update();
    EXPECT_EQ(ran.back(), "later");
    // Nothing is left by now; the count stays at three because each result runs once.
    platform.Update();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(PlatformUserId, TheTextAndTheNumberShowTheSameSignedAccountNumber)
{
    const struct
    {
        uint64_t id;
        const char* text;
        // The low 32 bits of the id read as signed; the upper half is ignored. For
        // 0x0000000180000001 the low half is 0x80000001, which gives -2147483647.
        int32_t number;
    } cases[] = {
        {76561197960287930ull, "22202@steam", 22202},
        {0x0000000180000001ull, "-2147483647@steam", -2147483647},
        {0xFFFFFFFFFFFFFFFFull, "-1@steam", -1},
        {0x0110000180000000ull, "-2147483648@steam", INT32_MIN},
        {0x000000007FFFFFFFull, "2147483647@steam", 2147483647},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatPlatformUserId(c.id), c.text);
        EXPECT_EQ(GetPlatformAccountNumber(c.id), c.number);
    }
}

// A platform whose deployment settings the test gives.
class SettingsPlatform : public DistributionPlatform
{
public:
    std::string GetServiceSetting(const std::string& key) override { return key == "metrics_client_key" ? mKey : ""; }
    std::string mKey;
};

TEST_F(LocalPlatformTest, TheMetricsKeyIsThirtyTwoLettersAndDigitsAndNeverLogged)
{
    SettingsPlatform platform;
    // A key that is not configured is no mistake: it reads as empty and logs nothing, which the
    // total of four lines below relies on.
    EXPECT_EQ(GetMetricsClientKey(platform), "");
    platform.mKey = "0123456789abcdefABCDEF0123456789";
    EXPECT_EQ(GetMetricsClientKey(platform), platform.mKey);
    // The first is one character short, the second one too long, and the third has the right
    // length but contains a hyphen.
    for (const char* bad :
         {"0123456789abcdefABCDEF012345678", "0123456789abcdefABCDEF0123456789x", "0123456789abcdef-BCDEF0123456789",
          "0123456789abcdef\xc3\xa9\x43\x44\x45\x46"
          "012345678"})
    {
        platform.mKey = bad;
        EXPECT_EQ(GetMetricsClientKey(platform), "") << bad;
        EXPECT_EQ(LogCount(bad), 0u);
    }
    EXPECT_EQ(LogCount("The metrics client key is not 32 letters and digits"), 4u);
    // The good key and the bad ones share this beginning, so even a shortened key in the log would
    // be found.
    EXPECT_EQ(LogCount("0123456789abcdef"), 0u) << Log();
}
} // namespace

TEST_F(LocalPlatformTest, AchievementsAreAwardedOnceAndSurviveARestart)
{
    {
        LocalPlatform platform(Folder());
        EXPECT_EQ(platform.AwardAchievement("FIRST_FIRE"), AchievementAward::Unsupported) << "not running yet";
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        EXPECT_EQ(platform.AwardAchievement("FIRST_FIRE"), AchievementAward::Awarded);
        EXPECT_EQ(platform.AwardAchievement("FIRST_FIRE"), AchievementAward::AlreadyAwarded);
        EXPECT_EQ(platform.AwardAchievement("\xc3\xa9t\xc3\xa9"), AchievementAward::Awarded);
        // Written at the award: a run that ends without a shutdown keeps it.
        EXPECT_EQ(TempFolder::Read(Folder() + "achievements.json"),
                  "[\n  \"FIRST_FIRE\",\n  \"\xc3\xa9t\xc3\xa9\"\n]\n");
    }
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    // Known only from the file, since the earlier platform object is gone and Shutdown was not
    // called on it.
    EXPECT_EQ(platform.AwardAchievement("FIRST_FIRE"), AchievementAward::AlreadyAwarded);
    EXPECT_EQ(platform.AwardAchievement("SECOND"), AchievementAward::Awarded);
    EXPECT_EQ(LogCount("LocalPlatform:"), 0u) << Log();
}

TEST_F(LocalPlatformTest, AchievementIdsTheFileCannotHoldAreRefused)
{
    LocalPlatform platform(Folder());
    ASSERT_EQ(platform.Initialize(0, nullptr), 0);
    for (const std::string& id :
         {std::string(), std::string(129, 'x'), std::string("bad \xff utf-8"), std::string("a\0b", 3)})
        EXPECT_EQ(platform.AwardAchievement(id), AchievementAward::Refused) << id;
    // Checking comes before writing: an id that is refused does not even create the file.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "achievements.json"));
}

TEST_F(LocalPlatformTest, AnAchievementsFileThatIsNoArrayOfIdsStartsAfresh)
{
    for (const char* text : {"{\"a\": 1}", "[\"a\", 2]", "[\"a\"", "[\"\"]", "[\"a\\u0000b\"]"})
    {
        Write("achievements.json", text);
        LocalPlatform platform(Folder());
        ASSERT_EQ(platform.Initialize(0, nullptr), 0);
        // Four of the five texts mention "a" in some form, yet it counts as newly awarded: a file
        // with one bad part is dropped as a whole, and its readable ids are not kept.
        EXPECT_EQ(platform.AwardAchievement("a"), AchievementAward::Awarded) << text;
        platform.Shutdown();
        EXPECT_EQ(TempFolder::Read(Folder() + "achievements.json"), "[\n  \"a\"\n]\n") << text;
    }
    // One line for each of the five texts, counted over the whole loop.
    EXPECT_EQ(LogCount("achievements.json is not an array of achievement ids; the achievements start afresh"), 5u);
}
