/*
 * Checks how ResourceManager counts references, hands out handles and reports leaks, and how the
 * file managers built on it load whole files. CountingManager supplies resources from a set of
 * permitted names and logs each hook call, while Counted tracks how many objects are alive.
 * Together they let a test compare the sequence of hooks, the counts and the number of live
 * objects after each step. The fixture routes the log into a temporary file, so messages can be
 * checked too, and verifies at the end that nothing is left alive.
 */
#include "systemlib/fileresourcemanager.h"
#include "systemlib/resourcemanager.h"

#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace
{
// Two names whose 32-bit hashes collide (found by a birthday search).
constexpr const char* kCollidingA = "textures/hgmlwpkh.tex";
// NamesWithTheSameHashGetTheirOwnResources asserts the collision before using it, so a change to
// StringHash shows up there and not as a confusing later failure.
constexpr const char* kCollidingB = "textures/wwjguumd.tex";

// Raises sLive on construction and lowers it on destruction, so a leak leaves it above zero and a
// double delete drives it below the true number.
struct Counted
{
    explicit Counted(std::string name) : mName(std::move(name)) { ++sLive; }
    ~Counted() { --sLive; }
    std::string mName;
    static int sLive;
};
int Counted::sLive = 0;

// Creates a resource for every name in mExisting; records every hook call.
class CountingManager : public ResourceManager<Counted>
{
public:
    const char* GetTypeName() const override { return "TEST"; }
    // Looks straight into the record table, which also works for a handle whose count has dropped
    // to 0. The handle must be inside the table.
    uint32_t RefCount(ResourceHandle h) const { return mResources[h].mRefCount; }
    // Exposes Release without the count check that Unload makes first, so the death test can reach
    // the check on the free list.
    void ReleaseAgain(ResourceHandle h) { Release(h); }
    std::set<std::string> mExisting;
    std::vector<std::string> mHooks;

protected:
    // The attempt is recorded before its outcome is known, so a failed load also leaves a "create"
    // entry. Null tells the manager that the resource does not exist.
    Counted* Create(const char* name) override
    {
        mHooks.push_back(std::string("create ") + name);
        return mExisting.count(name) ? new Counted(name) : nullptr;
    }
    void OnAdd(Counted* r) override { mHooks.push_back("add " + r->mName); }
    void OnLoad(Counted* r) override { mHooks.push_back("load " + r->mName); }
    void OnUnload(Counted* r) override { mHooks.push_back("unload " + r->mName); }
};

class ResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset here so that a leak in one test does not fail the ones after it.
        Counted::sLive = 0;
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
    }
    void TearDown() override
    {
        // sLogger must be cleared before mLogger, a member of the fixture, is destroyed. Managers
        // are locals of the test bodies, so their destructors have already logged by now.
        sLogger = nullptr;
        EXPECT_EQ(Counted::sLive, 0) << "every resource is freed by the end";
    }
    // The log without its time prefixes.
    std::string Log()
    {
        std::string text = TempFolder::Read(mFolder / "log.txt"), out;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            // The length passed to substr excludes both the prefix and the newline, and the
            // newline is put back by hand.
            out += text.substr(start + Logger::kPrefixLength, end - start - Logger::kPrefixLength) + "\n";
            start = end + 1;
        }
        return out;
    }

    TempFolder mFolder;
    Logger mLogger;
};
} // namespace

TEST_F(ResourceManagerTest, CountsReferencesAndReusesTheLastFreedHandleFirst)
{
    CountingManager m;
    m.mExisting = {"a", "b", "c", "d"};
    const ResourceHandle a = m.Load("a");
    // A repeated load returns the same handle and raises the count to 2, without a second "create"
    // in the hook list.
    EXPECT_EQ(m.Load("A"), a) << "names fold case like their hash";
    EXPECT_EQ(m.RefCount(a), 2u);
    const ResourceHandle b = m.Load("b");
    const ResourceHandle c = m.Load(std::string("c"));
    EXPECT_EQ((std::vector<ResourceHandle>{a, b, c}), (std::vector<ResourceHandle>{0, 1, 2}));

    // The first Unload lowers the count from 2 to 1 and keeps the object; the second frees it and
    // gives up handle 0.
    m.Unload(a);
    EXPECT_TRUE(m.IsValid(a));
    EXPECT_EQ(m.GetResource(a)->mName, "a");
    m.Unload(a);
    EXPECT_FALSE(m.IsValid(a));
    EXPECT_EQ(m.Find("a"), INVALID_RESOURCE_HANDLE);
    m.Unload(c);
    // Handles 0 and then 2 were freed, so "d" takes 2 and the reload of "a" takes 0. With "b"
    // still loaded, three objects are alive.
    EXPECT_EQ(m.Load("d"), c) << "last freed, first reused";
    EXPECT_EQ(m.Load("a"), a);
    EXPECT_EQ(Counted::sLive, 3);
    EXPECT_EQ(m.mHooks, (std::vector<std::string>{"create a", "load a", "create b", "load b", "create c", "load c",
                                                  "unload a", "unload c", "create d", "load d", "create a", "load a"}));
    // Unloading the invalid handle is permitted and has no effect.
    m.Unload(INVALID_RESOURCE_HANDLE);
    for (ResourceHandle h : {a, b, c})
        m.Unload(h);
    EXPECT_EQ(Counted::sLive, 0);
}

TEST_F(ResourceManagerTest, FailedLoadRecordsNothingAndLaterSucceeds)
{
    CountingManager m;
    EXPECT_EQ(m.Load("late.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(Log().find("Error loading TEST resource late.tex. Is the filename case correct?"), std::string::npos);
    m.mExisting.insert("late.tex");
    const ResourceHandle h = m.Load("late.tex");
    // The failed attempt used up no handle, so the first success still gets 0. It also was not
    // remembered as a failure.
    EXPECT_EQ(h, 0u);
    EXPECT_NE(Log().find("TEST Resource late.tex loaded in "), std::string::npos);
    m.Unload(h);
}

TEST_F(ResourceManagerTest, NamesWithTheSameHashGetTheirOwnResources)
{
    ASSERT_STRNE(kCollidingA, kCollidingB);
    ASSERT_EQ(StringHash(kCollidingA), StringHash(kCollidingB));
    CountingManager m;
    m.mExisting = {kCollidingA, kCollidingB};
    const ResourceHandle a = m.Load(kCollidingA);
    const ResourceHandle b = m.Load(kCollidingB);
    ASSERT_NE(a, b);
    EXPECT_EQ(m.GetResource(a)->mName, kCollidingA);
    EXPECT_EQ(m.GetResource(b)->mName, kCollidingB);
    EXPECT_EQ(m.Find(kCollidingB), b);
    EXPECT_EQ(m.FindByHash(StringHash(kCollidingA)), a) << "a bare hash finds the first name loaded";

    // Releasing one leaves the other findable; a named add of the other name is its own record.
    m.Unload(a);
    // The hash of the released name still matches the other record, so Find has to compare the
    // names as well.
    EXPECT_EQ(m.Find(kCollidingA), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(m.Find(kCollidingB), b);
    bool added = false;
    // With the other name still loaded under the same hash, the add must create a new record and
    // leave the count of b at 1.
    const ResourceHandle again = m.Add(new Counted(kCollidingA), kCollidingA, &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(m.GetResource(again)->mName, kCollidingA);
    EXPECT_EQ(m.RefCount(b), 1u);
    m.Unload(again);
    m.Unload(b);
}

TEST_F(ResourceManagerTest, AddUnderAnExistingNameRaisesItsCountAndDestroysTheNewObject)
{
    CountingManager m;
    bool added = false;
    const ResourceHandle h = m.Add(new Counted("first"), "atlas.tex", &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(m.Find("ATLAS.tex"), h);
    // The manager takes ownership in both cases: it keeps "first", deletes "second" at once and
    // returns the existing handle. The live count of 1 shows it.
    const ResourceHandle same = m.Add(new Counted("second"), "atlas.tex", &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(same, h);
    EXPECT_EQ(m.RefCount(h), 2u);
    EXPECT_EQ(Counted::sLive, 1);
    EXPECT_EQ(m.GetResource(h)->mName, "first");
    EXPECT_NE(Log().find("Incremented TEST resource refcount : atlas.tex is now 2"), std::string::npos);
    EXPECT_EQ(m.Load("atlas.tex"), h) << "a named add is found by Load";
    EXPECT_EQ(m.RefCount(h), 3u);
    // Add calls its own hook and not the load hook. Neither the repeated add nor the later Load
    // calls any.
    EXPECT_EQ(m.mHooks, (std::vector<std::string>{"add first"}));

    EXPECT_EQ(m.Add(nullptr), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(m.Add(nullptr, "x"), INVALID_RESOURCE_HANDLE);
    const ResourceHandle unnamed = m.Add(new Counted("unnamed"));
    EXPECT_EQ(m.Find(""), INVALID_RESOURCE_HANDLE) << "unnamed resources are not found by name";
    m.Unload(unnamed);
    // Two adds and one load hold three references, so three unloads are needed.
    for (int i = 0; i < 3; ++i)
        m.Unload(h);
}

TEST_F(ResourceManagerTest, FindTakesNoReference)
{
    CountingManager m;
    m.mExisting = {"fx.vsh"};
    const ResourceHandle h = m.Load("fx.vsh");
    EXPECT_EQ(m.Find("fx.vsh"), h);
    EXPECT_EQ(m.FindByHash(HashedString("FX.VSH").GetHash()), h);
    EXPECT_EQ(m.FindByHash(12345u), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(m.RefCount(h), 1u);
    // A single Unload is enough to remove the record, which would not be so had any of the lookups
    // above taken a reference.
    m.Unload(h);
    EXPECT_EQ(m.FindByHash(StringHash("fx.vsh")), INVALID_RESOURCE_HANDLE);
}

TEST_F(ResourceManagerTest, DestructionReportsAndFreesOrphans)
{
    {
        // The inner block destroys the manager before the log is read. At that point leak.tex has
        // 2 references, named.tex and the unnamed resource 1 each, and gone.tex has been freed and
        // must not be reported.
        CountingManager m;
        m.mExisting = {"leak.tex", "gone.tex"};
        m.Load("leak.tex");
        m.Load("leak.tex");
        m.Unload(m.Load("gone.tex"));
        m.Add(new Counted("raw"));
        m.Add(new Counted("named"), "named.tex");
    }
    EXPECT_EQ(Counted::sLive, 0);
    const std::string log = Log();
    const std::string report = " Manager - ORPHANED UNKNOWN RESOURCES:\n";
    const size_t at = log.find(report);
    ASSERT_NE(at, std::string::npos) << log;
    // Named leaks in hash order, then the unnamed one.
    const bool leakFirst = StringHash("leak.tex") < StringHash("named.tex");
    // The order of the two names follows from their hashes, so it is worked out and not written
    // down. The comparison runs to the end of the log, so no line may follow the report.
    const std::string named = leakFirst ? "leak.tex - 2\nnamed.tex - 1\n" : "named.tex - 1\nleak.tex - 2\n";
    EXPECT_EQ(log.substr(at), report + named +
                                  "Orphaned unnamed resource. This resource must have used Add( resource ) "
                                  "to insert itself into the "
                                  "manager. \n");
}

TEST_F(ResourceManagerTest, FileManagerKeepsWholeFilesWithATerminatingZero)
{
    // The explicit length keeps the zero byte in the middle: 3 + 1 + 1 + 4 = 9 bytes.
    TempFolder::Write(mFolder / "data/mask.xml", std::string("<a>\0b</a>", 9));
    auto reader = [](const char* path, std::vector<char>& data) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    };
    RawFileManager files(reader);
    const ResourceHandle h = files.Load(mFolder / "data/mask.xml");
    ASSERT_NE(h, INVALID_RESOURCE_HANDLE);
    const FileResource* file = files.GetResource(h);
    EXPECT_EQ(file->GetSize(), 9u);
    // Reading 10 bytes takes in the terminator, which GetSize does not count. A file with zero
    // bytes inside must be handled by size, since a C string would end after "<a>".
    EXPECT_EQ(std::string(file->GetData(), 10), std::string("<a>\0b</a>\0", 10));
    EXPECT_EQ(files.Load(mFolder / "data/missing.xml"), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(Log().find("Error loading UNKNOWN resource "), std::string::npos);
    files.Unload(h);

    // Without a reader every load fails, even for a file that exists.
    FileResourceManager noReader(nullptr);
    EXPECT_EQ(noReader.Load(mFolder / "data/mask.xml"), INVALID_RESOURCE_HANDLE);
}

TEST(ResourceManagerDeathTest, MisusedHandlesAssert)
{
    CountingManager m;
    m.mExisting = {"a"};
    const ResourceHandle h = m.Load("a");
    // The record stays in the table with a count of 0, so the handle passes the range check and
    // fails the count check.
    m.Unload(h);
    // Each death statement runs in a child process, so m is unchanged for the next one. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(m.GetResource(h), "Assert failure 'rec.mRefCount > 0'");
    EXPECT_DEATH(m.Unload(h), "Assert failure 'rec.mRefCount > 0'");
    EXPECT_DEATH(m.ReleaseAgain(h), "Assert failure 'std::find\\( mFreeList.begin\\(\\), "
                                    "mFreeList.end\\(\\), handle \\) == mFreeList.end\\(\\)'");
    // One record exists, so 7 lies outside the table and the range check fails before any record
    // is read.
    EXPECT_DEATH(m.Unload(7), "Assert failure 'handle < mResources.size\\(\\)'");
    EXPECT_DEATH(m.GetResource(7), "Assert failure 'handle < mResources.size\\(\\)'");
}
