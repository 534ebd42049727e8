// The game's system service and its script class, driven by real scripts in
// the product's simulation and by a provider that answers as a test says.

#include "support/scriptedgametest.h"
#include "scenarioprovider.h"

#include "game/wildlorngame.h"
#include "game/wildlornsystemservice.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Checks the storage checksum and cache directly, then drives the service from Lua scripts and
// from completions the tests call by hand. Each fixture test gets a new service, and StartGame
// puts it in the engine's slots before the game is built. Tests that need storage install a
// provider before starting the game and then pump Update, which carries requests and answers
// along. The recorder script appends each callback to one global string, so a single comparison
// checks which calls came, their arguments and their order.
class SystemServiceTest : public ScriptedGameTest
{
protected:
    // The game was given a raw pointer to the service, so it has to be destroyed while the service
    // still exists. The base class tears down last.
    void TearDown() override
    {
        mGame.reset();
        mService.reset();
        ScriptedGameTest::TearDown();
    }
    ScenarioProvider& InstallProvider()
    {
        // The reference is taken before the move because the pointer is empty afterwards. It stays
        // usable for as long as the installed provider lives.
        auto provider = std::make_unique<ScenarioProvider>();
        ScenarioProvider& p = *provider;
        EXPECT_TRUE(InstallSystemServiceProvider(std::move(provider)));
        return p;
    }
    void StartGame(const std::string& mainScript)
    {
        // The script has to be on disk and the slot filled before the game is constructed and
        // started, since main.lua may look for TheSystemService as it loads.
        mData.Write("scripts/main.lua", mainScript);
        mServices.Slots().systemService = mService.get();
        Start(std::make_unique<cWildlornGame>(mServices.Get()));
    }
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        // lua_tostring gives null for anything but strings and numbers, so an unset global reads
        // "nil" and a boolean or table reads "?". The text is copied before the pop because Lua
        // may free it once it leaves the stack.
        std::string out = text ? text : (lua_isnil(L, -1) ? "nil" : "?");
        lua_pop(L, 1);
        return out;
    }
    std::string Save(const std::string& name) const { return ExpandPath(PersistentStorage::GetLocalSaveRoot() + name); }

    std::unique_ptr<WildlornSystemService> mService = std::make_unique<WildlornSystemService>();
};

// Scripts that record what the service calls them with.
const char* const kRecorder = R"(
    log = ''
    function OnSaveLoadError(operation, name, code) log = log .. 'E' .. operation .. ':' .. name .. ':' .. code .. ';' end
    function SetPauseFromCode(paused) log = log .. 'P' .. tostring(paused) .. ';' end
    function Note(what) return function(ok) log = log .. what .. tostring(ok) .. ';' end end
)";

TEST(StorageCrc, FollowsTheTableRule)
{
    struct Case
    {
        // A std::string carries its own length, so the case with a leading NUL keeps all 4 bytes.
        std::string bytes;
        uint32_t crc;
    } cases[] = {
        {"abc", 0x6AA6B148},
        {"", 0},
        {std::string("\0abc", 4), 0x6AA6B148}, // leading zeros leave it unchanged
        {"123456789", 0x96E7282C},
        {std::string(7, '\xff'), 0x2EE0FF20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageCrc32(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
    // With a length of zero the pointer must not be read, and the result matches that of the empty
    // string.
    EXPECT_EQ(StorageCrc32(nullptr, 0), 0u);
}

TEST(StorageCacheTest, KeepsAnItemOnlyWhenItsBytesAreTheSame)
{
    StorageCache cache;
    cache.Put("profile", "abc", 3, true);
    // This Put passes false, yet the flag stays true: identical bytes make the call a no-op, so
    // the flag argument is ignored too.
    cache.Put("profile", "abc", 3, false);
    EXPECT_TRUE(cache.Find("profile")->mSynchronised) << "the same bytes leave the item untouched";
    // The CRC of these 4 bytes equals that of "abc", so a cache that compared checksums alone
    // would keep the old 3-byte item and lose the change.
    cache.Put("profile", "\0abc", 4, false); // the same checksum, other bytes
    ASSERT_EQ(cache.Find("profile")->mSize, 4u);
    EXPECT_FALSE(cache.Find("profile")->mSynchronised);
    cache.Put("profile", "xyz", 3, true);
    EXPECT_EQ(std::string(cache.Find("profile")->mData.begin(), cache.Find("profile")->mData.end()), "xyz");
    EXPECT_EQ(cache.Find("profile")->mCrc, StorageCrc32("xyz", 3));
    // Names are cut to 255 characters, and looking up the full 300-character name must still find
    // the item. The count of 2 is "profile" plus this one.
    cache.Put(std::string(300, 'n').c_str(), "", 0, true);
    EXPECT_EQ(std::string(cache.Find(std::string(300, 'n').c_str())->mName), std::string(255, 'n'));
    EXPECT_EQ(cache.GetCount(), 2u);
}

TEST_F(SystemServiceTest, ScriptsSeeTheStartValuesAndTheFlagsTheySet)
{
    StartGame("seenAtStart = type(TheSystemService) == 'userdata'");
    // Run returns the script's error text, so an empty string means every assert held. The last
    // operation and result start at 4 and 7, and ClearLastOperation leaves the same pair.
    EXPECT_EQ(Run(R"(
        assert(seenAtStart)
        local s = TheSystemService
        assert(s:IsStorageAvailable() == false and s:IsStorageEnabled() == true)
        assert(s:IsAutosaveEnabled() == true and s:HasFocus() == true)
        assert(s:IsDisplaySafeAreaAdjusted() == true)
        local op, result = s:GetLastOperation()
        assert(op == 4 and result == 7, op .. ' ' .. result)
        s:EnableStorage(false); s:EnableAutosave(false)
        assert(s:IsStorageEnabled() == false and s:IsAutosaveEnabled() == false)
        s:PrepareStorage('not a function'); s:PrepareStorage(function() error('never') end)
        s:OverwriteStorage(); s:SetStalling(true); s:AdjustDisplaySafeArea()
        s:ClearLastOperation()
        op, result = s:GetLastOperation()
        assert(op == 4 and result == 7)
        assert(s:IsBugReportRunning() == false and s:DidBugReportSucceed() == false)
        assert(s:GetBugReportUserCode() == '')
    )"),
              "");
    // The first five calls pass a wrong or missing argument. The last three use a dot instead of a
    // colon, so the object itself is absent or of another type.
    const struct
    {
        const char* call;
        const char* error;
    } errors[] = {
        {"TheSystemService:RetryOperation(3)", "(string expected, got no value)"},
        {"TheSystemService:RetryOperation('x', 'a')", "(number expected, got string)"},
        {"TheSystemService:EnableStorage(1)", "(boolean expected, got number)"},
        {"TheSystemService:SetStalling()", "(boolean expected, got no value)"},
        {"TheSystemService:FileBugReport({})", "(string expected, got table)"},
        {"TheSystemService.HasFocus()", "Bad argument supplied."},
        {"TheSystemService.IsStorageAvailable(TheSim)", "Bad argument supplied."},
        {"SystemService.GetLastOperation({})", "Bad argument supplied."},
    };
    for (const auto& e : errors)
    {
        const std::string error = Run(e.call);
        // Matches a substring because Lua puts the script position in front of the message.
        EXPECT_NE(error.find(e.error), std::string::npos) << e.call << " raised: " << error;
    }
}

TEST_F(SystemServiceTest, RetryingADeleteErasesThatSaveAndNothingElse)
{
    StartGame("");
    for (const char* name : {"survival_1", "survival_2", "profile"})
        TempFolder::Write(Save(name), "data");
    TempFolder::Write(mData.Folder() / "outside", "keep");
    // This file sits one level above the save root, at the very path the retry with '../keep'
    // would name, so its survival shows that the name was refused.
    TempFolder::Write(Save("../keep"), "keep");
    // Operation 3 is a delete and 1 is a load, so survival_2 must outlive its retry. Refused names
    // raise no script error either.
    EXPECT_EQ(Run(R"(
        TheSystemService:RetryOperation(3, 'survival_1')
        TheSystemService:RetryOperation(1, 'survival_2')
        TheSystemService:RetryOperation(3, '../keep')
        TheSystemService:RetryOperation(3, '/etc/passwd')
        TheSystemService:RetryOperation(3, 'C:x')
    )"),
              "");
    EXPECT_FALSE(std::filesystem::exists(Save("survival_1")));
    EXPECT_TRUE(std::filesystem::exists(Save("survival_2")));
    EXPECT_TRUE(std::filesystem::exists(Save("profile")));
    EXPECT_TRUE(std::filesystem::exists(Save("../keep")));
}

TEST_F(SystemServiceTest, AProviderPreparesOverwritesAndSynchronisesTheCache)
{
    ScenarioProvider& provider = InstallProvider();
    StartGame(kRecorder);
    EXPECT_EQ(Run("TheSystemService:PrepareStorage(Note('prepared'))"), "");
    ASSERT_EQ(provider.mStorageRequests.size(), 1u);
    // 26214400 is 25 * 1024 * 1024.
    EXPECT_EQ(provider.mStorageRequests[0]->mSize, 26214400u);
    EXPECT_TRUE(provider.mStorageRequests[0]->mFirst);
    EXPECT_FALSE(provider.mStorageRequests[0]->mSecond);
    // The provider's answer reaches the script callback through Update, so the log is read after
    // it.
    mService->Update();
    EXPECT_EQ(Global("log"), "preparedtrue;");
    EXPECT_TRUE(mService->IsStorageAvailable());

    // Two loaded items, then an overwrite writes both back and reports once.
    auto load = mService->GetCompletion(SYSTEM_ITEM_LOADED);
    // Calling the load completion by hand fills the cache with two one-byte items without a real
    // load.
    load(mService.get(), SystemResult(0, "alpha", 1, "a"), 0);
    load(mService.get(), SystemResult(0, "beta", 1, "b"), 0);
    EXPECT_EQ(Run("TheSystemService:OverwriteStorage(Note('synced'))"), "");
    // Four updates leave room for both writes and the final report. A single "syncedtrue" in the
    // log shows that the callback waits for the whole batch.
    for (int i = 0; i < 4; ++i)
        mService->Update();
    ASSERT_EQ(provider.mSaves.size(), 2u);
    EXPECT_EQ(Global("log"), "preparedtrue;syncedtrue;");
    EXPECT_TRUE(mService->GetCache().Find("alpha")->mSynchronised);
    EXPECT_TRUE(mService->GetCache().Find("beta")->mSynchronised);

    // A failed write reports false, then the error; a retry finishes the job.
    mService->GetCache().MarkAllUnsynchronised();
    // One failure code is queued, so the first write of this batch fails and later ones succeed.
    provider.mItemCodes = {5};
    EXPECT_EQ(Run("log = ''; TheSystemService:OverwriteStorage(Note('synced'))"), "");
    mService->Update();
    mService->Update();
    // The name is taken from the provider so that the test does not depend on which item is
    // written first.
    const std::string failed = provider.mSaves.back().name;
    EXPECT_EQ(Global("log"), "syncedfalse;E2:" + failed + ":5;");
    EXPECT_EQ(Run("TheSystemService:RetryOperation(2, '')"), "");
    for (int i = 0; i < 4; ++i)
        mService->Update();
    // Two writes from the first overwrite, one that failed, and two from the retry make 5. The
    // failure therefore stopped the batch before its second item.
    EXPECT_EQ(provider.mSaves.size(), 5u);
    EXPECT_EQ(mService->GetCache().LastUnsynchronised(), nullptr);
}

TEST_F(SystemServiceTest, FailedItemsCallOnSaveLoadErrorWithTheirOperation)
{
    InstallProvider();
    StartGame(kRecorder);
    // Code 2 is not reported to the script for a load or a delete, but a load records it as result
    // 0 while a delete keeps 2. A pass-through leaves the cleared pair 4 and 7 alone, and a failed
    // overwrite reports the name "Dummy" with operation 0.
    struct Case
    {
        SystemCompletion which;
        uint32_t code;
        const char* log;
        uint32_t lastOperation, lastResult;
    } cases[] = {
        {SYSTEM_ITEM_LOADED, 3, "E1:item:3;", 1, 3},
        {SYSTEM_ITEM_LOADED, 2, "", 1, 0},
        {SYSTEM_ITEM_SAVED, 4, "E2:item:4;", 2, 4},
        {SYSTEM_ITEM_DELETED, 6, "E3:item:6;", 3, 6},
        {SYSTEM_ITEM_DELETED, 2, "", 3, 2},
        {SYSTEM_PASS_THROUGH, 9, "", 4, 7},
        {SYSTEM_STORAGE_OVERWRITTEN, 8, "E2:Dummy:8;", 0, 8},
    };
    for (const Case& c : cases)
    {
        Run("log = ''");
        // Without this the previous case's values would remain, and the pass-through case could
        // not show that it changes nothing.
        mService->ClearLastOperation();
        int followed = 0;
        SystemResult result(c.code, "item", 4, "data");
        // The follow-up counts its own calls through the pointer it is given. Item completions and
        // the pass-through must run it exactly once, even when the code is an error.
        result.mFollowUp = new SystemFollowUp{&followed,
                                              [](void* counter, bool, const char*, const void*, uint32_t, uintptr_t,
                                                 uint32_t) { ++*static_cast<int*>(counter); },
                                              0};
        mService->GetCompletion(c.which)(mService.get(), result, 0);
        if (c.which == SYSTEM_STORAGE_OVERWRITTEN)
            delete result.mFollowUp; // storage answers carry none
        else
            EXPECT_EQ(followed, 1) << c.which;
        EXPECT_EQ(Global("log"), c.log) << c.which << " " << c.code;
        EXPECT_EQ(mService->GetLastOperation(), c.lastOperation) << c.which;
        EXPECT_EQ(mService->GetLastResult(), c.lastResult) << c.which;
    }
    // Every case carried 4 bytes of data with a nonzero code, and none of it may enter the cache.
    EXPECT_EQ(mService->GetCache().GetCount(), 0u);
}

TEST_F(SystemServiceTest, FocusEventsPauseTheGameAndOthersAreLogged)
{
    StartGame(kRecorder);
    // Event 2 carries the focus state: 0 loses focus and pauses, 1 regains it and resumes. Event 1
    // changes neither focus nor pause, and 7 ends up in the log.
    mService->OnSystemEvent(2, 0);
    EXPECT_FALSE(mService->HasFocus());
    mService->OnSystemEvent(2, 1);
    mService->OnSystemEvent(1, 0);
    mService->OnSystemEvent(7, 0);
    EXPECT_TRUE(mService->HasFocus());
    EXPECT_EQ(Global("log"), "Ptrue;Pfalse;");
    EXPECT_EQ(LogCount("[SystemService] Unhandled system event:7"), 1u);
}

TEST_F(SystemServiceTest, AnErrorWithNoScriptAttachedIsLoggedAndDropped)
{
    // StartGame has not run yet, so there is no script to call. The result is still recorded, and
    // the error goes to the log instead.
    mService->GetCompletion(SYSTEM_ITEM_SAVED)(mService.get(), SystemResult(4, "orphan"), 0);
    EXPECT_EQ(mService->GetLastResult(), 4u);
    EXPECT_EQ(LogCount("[SystemService] Storage error 4 for 'orphan'"), 1u);
    // Without storage an empty cache is not reported as synchronised.
    StartGame(kRecorder);
    // The empty log shows that neither call reports success, and that the earlier error is not
    // delivered late to the new script.
    EXPECT_EQ(Run("TheSystemService:OverwriteStorage(Note('synced')); TheSystemService:RetryOperation(2, '')"), "");
    EXPECT_EQ(Global("log"), "");
}
} // namespace
