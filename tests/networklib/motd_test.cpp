// The message-of-the-day picture over the real HTTP client and the loopback
// servers: what is cached, under which id, and what bad answers leave alone.

#include "nettestutil.h"

#include "networklib/motd/downloadedmotd.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/settings.h"
#include "systemlib/vornfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
// A 2x2 RGBA texture file with one mip: magic, header word (platform 0,
// format 4, type 2D, 1 mip), the mip table entry and the texels.
std::string TestTexture(uint8_t shade)
{
    // The header word comes to 0x2240 (64 + 512 + 8192). The mip entry is width 2, height 2, 8
    // bytes a row (2 texels of 4 bytes) and 16 bytes of data (2 rows of 8). Shade fills the
    // texels, so files of two shades can be told apart by their bytes.
    std::string out = "VTEX";
    auto put16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put32(4u << 4 | 1u << 9 | 1u << 13);
    put16(2);
    put16(2);
    put16(8);
    put32(16);
    out.append(16, static_cast<char>(shade));
    return out;
}

struct Completion
{
    bool exists, ok, release;
};

class RecordingClient : public MOTDClient
{
public:
    void OnMOTDImageComplete(bool exists, bool ok, bool release) override
    {
        mCompletions.push_back({exists, ok, release});
    }
    std::vector<Completion> mCompletions;
};

class MOTDImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRig.IsReady()) << "the loopback servers did not start";
        // The pool is made once and TearDown leaves it in place, so later tests in the process
        // share it.
        if (!sStringPool)
            sStringPool = new StringPool();
        std::filesystem::create_directories(mRoot / "data");
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot / "data", false);
        // This points at a member of the fixture, so TearDown has to clear it before the fixture
        // goes away.
        sSettings = &mSettings;
        mClient = std::make_unique<CurlHttpClient>(TrustingRig(mRig));
        mManager = std::make_unique<DownloadedMOTDManager>(*mClient, &mSettings, mRoot / "data/images/");
        // The two pictures differ in shade alone, so the cached bytes show which one was stored.
        // The page is served the same way but holds no texture.
        mRig.ServeFile("a.tex", TestTexture(0x10));
        mRig.ServeFile("b.tex", TestTexture(0x20));
        mRig.ServeFile("page.html", "<html>not a picture</html>");
    }
    void TearDown() override
    {
        // The manager was given a reference to the client, so it goes first.
        mManager.reset();
        mClient.reset();
        sSettings = nullptr;
        ShutdownFileSystem();
    }

    // Asks for the picture and delivers answers until the client is told.
    void Ask(const std::string& url, const std::string& id, bool useCache = false)
    {
        // An answer from the cache may come inside GetMOTDImage itself, so the count is taken
        // before the call. Otherwise the wait would look for one completion too many.
        const size_t before = mAsker.mCompletions.size();
        mManager->GetMOTDImage(&mAsker, url, useCache, id);
        ASSERT_TRUE(LoopbackRig::WaitFor([&] {
            mClient->Update();
            return mAsker.mCompletions.size() > before;
        }));
    }
    std::string Cached() const { return TempFolder::Read(mRoot / "data/images/motd.tex"); }
    std::string StoredId() const
    {
        const char* id = mSettings.GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER);
        return id ? id : "(none)";
    }
    std::string File(const char* name) const { return mRig.Url("https", std::string("/file/") + name); }

    LogCapture mLog;
    LoopbackRig mRig;
    TempFolder mRoot{false};
    Settings mSettings;
    std::unique_ptr<CurlHttpClient> mClient;
    std::unique_ptr<DownloadedMOTDManager> mManager;
    RecordingClient mAsker;
};
} // namespace

TEST_F(MOTDImageTest, APictureIsCachedUnderItsIdAndTheSameIdAsksNothing)
{
    Ask(File("a.tex"), "news-1");
    ASSERT_EQ(mAsker.mCompletions.size(), 1u);
    EXPECT_TRUE(mAsker.mCompletions[0].exists && mAsker.mCompletions[0].ok && mAsker.mCompletions[0].release);
    EXPECT_EQ(Cached(), TestTexture(0x10));
    EXPECT_EQ(StoredId(), "news-1");
    EXPECT_TRUE(DownloadedMOTDManager::PictureExists());
    EXPECT_EQ(mLog.Count("atlas images/motd.xml not loaded"), 1u);

    // The URL is new but the id is the stored one. The id decides: no second request arrives and
    // the bytes stay those of a.tex.
    Ask(File("b.tex"), "news-1");
    EXPECT_EQ(mRig.Arrivals().size(), 1u) << "the cached picture answers at once";
    EXPECT_TRUE(mAsker.mCompletions[1].ok && mAsker.mCompletions[1].release);
    EXPECT_EQ(Cached(), TestTexture(0x10));

    // Told to use the cache, it keeps the callback.
    Ask(File("b.tex"), "news-2", true);
    // The id differs from the stored "news-1" here, so it is useCache that keeps the request from
    // going out. The arrivals still stand at 1.
    EXPECT_TRUE(mAsker.mCompletions[2].exists);
    EXPECT_FALSE(mAsker.mCompletions[2].release);
    EXPECT_EQ(mRig.Arrivals().size(), 1u);
}

TEST_F(MOTDImageTest, AnAnswerThatIsNoPictureChangesNothing)
{
    Ask(File("a.tex"), "news-1");
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackRig::ClosedPort()) + "/a.tex";
    // These are two error statuses, a page that is served but is no texture, a port from
    // ClosedPort, and a URL that is not HTTP.
    const std::string bad[] = {
        mRig.Url("https", "/status/404"), File("page.html"), mRig.Url("https", "/status/500"), closed,
        "file:///etc/hostname",
    };
    for (const std::string& url : bad)
    {
        // "news-2" differs from the stored id, so the manager cannot answer from the cache. As a
        // failure must not store the new id, each round starts from the same state.
        Ask(url, "news-2");
        const Completion& told = mAsker.mCompletions.back();
        EXPECT_TRUE(told.exists) << url;
        EXPECT_FALSE(told.ok) << url;
        EXPECT_TRUE(told.release) << url;
        EXPECT_EQ(Cached(), TestTexture(0x10)) << url;
        EXPECT_EQ(StoredId(), "news-1") << url;
    }
}

TEST_F(MOTDImageTest, WithoutAnOlderPictureAFailedDownloadFindsNone)
{
    Ask(mRig.Url("https", "/status/404"), "news-1");
    // Exists tells whether an older picture is there to show, apart from whether this download
    // worked. In the test above the same 404 reports true.
    EXPECT_FALSE(mAsker.mCompletions[0].exists);
    EXPECT_EQ(StoredId(), "(none)");
    EXPECT_FALSE(DownloadedMOTDManager::PictureExists());
}

TEST_F(MOTDImageTest, AfterOverlappingRequestsTheStoredIdNamesTheStoredPicture)
{
    struct Case
    {
        const char* first;
        const char* second;
        std::string id;
        std::string picture;
    } cases[] = {
        // The newer request is carried out first (newest first); the older
        // answer arriving after it does not replace it.
        {"a.tex", "b.tex", "b", TestTexture(0x20)},
        // The newer request fails: the older picture is stored under its own id.
        {"a.tex", "missing.tex", "a", TestTexture(0x10)},
    };
    for (const Case& c : cases)
    {
        Recorder gateKeeper;
        // Arrivals add up over both cases, so the wait below counts from here.
        const size_t arrived = mRig.Arrivals().size();
        // Hold the worker so both requests wait together.
        const std::string gate = c.second;
        ASSERT_TRUE(mClient->Request(gateKeeper.Connect(), 0, mRig.Url("http", "/gate?name=" + gate), "GET", "", 30));
        // The gate request must have reached the server before the two pictures are asked for.
        // Otherwise the worker could take one of them first and the order would be left to chance.
        ASSERT_TRUE(mRig.WaitForArrivals(arrived + 1));
        RecordingClient older, newer;
        mManager->GetMOTDImage(&older, File(c.first), false, "a");
        mManager->GetMOTDImage(&newer, File(c.second), false, c.second == std::string("b.tex") ? "b" : "c");
        // The release goes around mClient, whose worker is still held by the gate.
        LoopbackRig::FetchAside(mRig.Url("http", "/release?name=" + gate));
        // The three are the gate, the older and the newer answer. Update is not called while
        // waiting, so the single Update below delivers them together in the order they were
        // carried out.
        ASSERT_TRUE(LoopbackRig::WaitFor([&] { return mClient->GetUndeliveredCount() == 3; }));
        mClient->Update();
        EXPECT_EQ(StoredId(), c.id) << c.second;
        EXPECT_EQ(Cached(), c.picture) << c.second;
        // The newest callback is the one told, once; the other answer finds none.
        EXPECT_TRUE(older.mCompletions.empty());
        ASSERT_EQ(newer.mCompletions.size(), 1u);
        // The log covers the whole test, so the count is 1 after the first case and 2 after the
        // second.
        EXPECT_EQ(mLog.Count("GetMOTDImageComplete no callback"), &c == cases ? 1u : 2u);
        // The next case starts without a picture.
        std::remove((mRoot / "data/images/motd.tex").c_str());
        mSettings.DeleteValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER, true);
    }
}

TEST_F(MOTDImageTest, ClearingTheCallbackDropsAPendingDownload)
{
    mManager->GetMOTDImage(&mAsker, File("a.tex"), false, "news-1");
    mManager->ClearCallback();
    // Waiting without Update makes sure the answer is ready to be delivered. The checks below then
    // show it was dropped, not merely late.
    ASSERT_TRUE(LoopbackRig::WaitFor([&] { return mClient->GetUndeliveredCount() == 1; }));
    mClient->Update();
    EXPECT_TRUE(mAsker.mCompletions.empty());
    EXPECT_EQ(StoredId(), "(none)");
    EXPECT_EQ(Cached(), "");
}
