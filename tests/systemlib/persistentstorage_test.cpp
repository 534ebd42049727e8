/*
 * Runs the save storage on real files in a temporary folder, in a local mode and in a cloud mode
 * that is itself backed by a folder. StorageFixture first sets the global settings, logger, cloud
 * and branch; a PersistentStorage made after it works under those, and its operations report
 * through a StorageCallback that a Recorder turns into values to compare. Write, Read and ListAll
 * wrap these steps for tests that only need the outcome. The CloudStoreTest cases use the cloud
 * store without a PersistentStorage.
 */
#include "systemlib/atomicfile.h"
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"
#include "systemlib/steam/localremotestorage.h"
#include "systemlib/steam/steamcloudio.h"
#include "systemlib/userfolders.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// One callback as it arrived. Name and data are held as strings of their own, so they can be
// compared after the storage call has returned.
struct Call
{
    bool mSuccess;
    std::string mName;
    std::string mData;
    int32_t mUser;
    uint32_t mExtra;
};

// Collects callbacks in the order they come. The callback is bound to this object's address, so a
// Recorder must stay in place until the storage operation has reported.
struct Recorder
{
    void On(bool success, const char* name, const void* data, uint32_t size, int32_t user, uint32_t extra)
    {
        mCalls.push_back({success, name ? name : "<null>",
                          data ? std::string(static_cast<const char*>(data), size) : std::string(), user, extra});
    }
    StorageCallback Callback() { return StorageCallback::Bind<Recorder, &Recorder::On>(this); }
    std::vector<Call> mCalls;
};

// The save root as a real path. The storage names it with an "APP:" prefix, which std::filesystem
// would not understand.
std::string SaveRoot()
{
    return ExpandPath(PersistentStorage::GetLocalSaveRoot());
}

// A user folder, settings, a log and a folder-backed cloud for each test.
class StorageFixture
{
public:
    // The globals are set here, so a fixture has to exist before the PersistentStorage under test
    // is made. sSettings comes before SetCloud so that the mode is written into the settings
    // already in use.
    explicit StorageFixture(bool cloud, const char* branch = nullptr)
    {
        SetStoredBranchForTesting(branch);
        sSettings = &mSettings;
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "test_log.txt", "");
        sLogger = &mLogger;
        SetSteamRemoteStorage(&mCloud);
        SetCloud(cloud);
    }
    // Takes back every global before the members they point to are destroyed. Write failures that
    // a test injected but didn't use up are dropped too, or they would hit the next test.
    ~StorageFixture()
    {
        InjectWriteFailuresForTesting(0, 0, 0);
        SetSteamRemoteStorage(nullptr);
        SetStoredBranchForTesting(nullptr);
        sLogger = nullptr;
        sSettings = nullptr;
    }
    void SetCloud(bool cloud)
    {
        // The key switches the cloud off, so the value is the opposite of the argument: cloud true
        // is stored as "false".
        mSettings.SetValue("STEAM", "DISABLECLOUD", cloud ? "false" : "true", SETTINGS_FILE_USER);
    }
    std::string Log() const { return TempFolder::Read(mFolder / "test_log.txt"); }

    // The folder is declared first because mCloud takes its default folder, which lies below the
    // user folder, while it is being built. Members die in reverse order, so the folder also
    // outlives the log and the store inside it.
    TempFolder mFolder;
    Settings mSettings;
    Logger mLogger;
    LocalRemoteStorage mCloud{LocalRemoteStorage::GetDefaultFolder()};
};

// True only for exactly one callback that reports success. A write that never reports, or reports
// twice, counts as failed.
bool Write(PersistentStorage& storage, const std::string& name, const std::string& text)
{
    Recorder r;
    storage.WriteFile(name.c_str(), text.data(), static_cast<uint32_t>(text.size()), r.Callback(), 0, 0);
    return r.mCalls.size() == 1 && r.mCalls[0].mSuccess;
}

// The text read back, or "<missing>".
std::string Read(PersistentStorage& storage, const std::string& name)
{
    Recorder r;
    storage.ReadFile(name.c_str(), r.Callback(), 0, 0);
    EXPECT_EQ(r.mCalls.size(), 1u);
    return !r.mCalls.empty() && r.mCalls[0].mSuccess ? r.mCalls[0].mData : "<missing>";
}

// The empty override makes the listing start at the root, so the files of all branches show up
// with their folder in front. The names are sorted for comparison. An override set by the caller
// is lost, since it ends as nullptr.
std::vector<std::string> ListAll(PersistentStorage& storage)
{
    std::vector<std::string> names;
    storage.SetBranchOverride("");
    storage.ListFiles("", names, StorageCallback(), 0, 0);
    storage.SetBranchOverride(nullptr);
    std::sort(names.begin(), names.end());
    return names;
}

// Temporaries of unfinished writes anywhere below the folder.
size_t CountTemporaries(const std::string& folder)
{
    // With the error code given, a folder that doesn't exist yields an empty range and a count of
    // 0 instead of an exception.
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        count += IsAtomicTempName(entry.path().filename().c_str());
    return count;
}

// The parameter is the mode: true for cloud, false for local. Each TEST_P below runs once in both.
class StorageModeTest : public ::testing::TestWithParam<bool>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Modes, StorageModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cloud" : "Local"; });

TEST_P(StorageModeTest, FilesLandInTheBranchFolder)
{
    for (const char* branch : {"release", "secretbeta"})
    {
        StorageFixture f(GetParam(), branch);
        PersistentStorage storage;
        const bool release = std::string(branch) == "release";
        ASSERT_TRUE(Write(storage, "profile", "hello"));
        ASSERT_TRUE(Write(storage, "mod_config_data/modA", "cfg"));
        // The release branch has no folder of its own: "profile" stays "profile" there, while on
        // secretbeta it becomes "secretbeta/profile".
        const std::string where = release ? "profile" : std::string(branch) + "/profile";
        if (GetParam())
            EXPECT_EQ(TempFolder::Read(ExpandPath(LocalRemoteStorage::GetDefaultFolder()) +
                                       LocalRemoteStorage::EncodeName(where)),
                      "hello");
        else
            EXPECT_EQ(TempFolder::Read(SaveRoot() + where), "hello");
        // The store not in use must stay untouched. In cloud mode that means no local save file,
        // and in local mode the cloud folder must not even exist.
        EXPECT_FALSE(std::filesystem::exists(GetParam() ? SaveRoot() + where
                                                        : ExpandPath(LocalRemoteStorage::GetDefaultFolder())));

        // Odd user and extra values, a negative one among them, show that the storage hands them
        // back unchanged. The order matters too: the file exists before the erase and is gone
        // after it.
        Recorder r;
        storage.ReadFile("profile", r.Callback(), -7, 0xABCDu);
        storage.FileExists("profile", r.Callback(), 1, 2);
        storage.EraseFile("profile", r.Callback(), 3, 4);
        storage.FileExists("profile", r.Callback(), 5, 6);
        ASSERT_EQ(r.mCalls.size(), 4u);
        // The callback names the file differently in the two modes: cloud gives back the name as
        // asked, local gives the full path with save root and branch.
        const std::string named = GetParam() ? "profile" : PersistentStorage::GetLocalSaveRoot() + where;
        EXPECT_TRUE(r.mCalls[0].mSuccess);
        EXPECT_EQ(r.mCalls[0].mData, "hello");
        EXPECT_EQ(r.mCalls[0].mName, named);
        EXPECT_EQ(r.mCalls[0].mUser, -7);
        EXPECT_EQ(r.mCalls[0].mExtra, 0xABCDu);
        EXPECT_TRUE(r.mCalls[1].mSuccess);
        EXPECT_TRUE(r.mCalls[2].mSuccess);
        EXPECT_EQ(r.mCalls[2].mName, named);
        EXPECT_FALSE(r.mCalls[3].mSuccess);
        EXPECT_EQ(r.mCalls[3].mUser, 5);

        std::vector<std::string> names;
        storage.ListFiles("", names, StorageCallback(), 0, 0);
        // Cloud listings keep the branch in the name, local ones are relative to the branch
        // folder. On secretbeta the same file is "secretbeta/mod_config_data/modA" in one and
        // "mod_config_data/modA" in the other.
        const std::string mod = release ? "mod_config_data/modA" : std::string(branch) + "/mod_config_data/modA";
        EXPECT_EQ(names, std::vector<std::string>{GetParam() ? mod : "mod_config_data/modA"});
    }
}

TEST_P(StorageModeTest, NamesOutsideTheStoreAreRefusedByEveryOperation)
{
    StorageFixture f(GetParam());
    PersistentStorage storage;
    // The local save root is Vorn/Wildlorn/save, so "../../victim" climbs two folders and lands on
    // exactly this file. An operation that let the name through would read, overwrite or delete
    // it.
    const std::string victim = f.mFolder / "Vorn/victim";
    TempFolder::Write(victim, "precious");
    TempFolder::Write(f.mFolder / "victim", "precious");
    // The last name has no separator at all: two dots in a row are refused anywhere in a name,
    // while the single dot in "a.b" further down is accepted.
    const char* refused[] = {"..",
                             "../victim",
                             "../../victim",
                             "a/../../../victim",
                             "/etc/passwd",
                             "\\etc\\passwd",
                             "..\\..\\victim",
                             "C:victim",
                             "APP:Vorn/victim",
                             "x..y"};
    for (const char* name : refused)
    {
        EXPECT_FALSE(PersistentStorage::IsValidSaveName(name)) << name;
        Recorder r;
        std::vector<std::string> listed;
        storage.ReadFile(name, r.Callback(), 0, 0);
        storage.FileExists(name, r.Callback(), 0, 0);
        storage.EraseFile(name, r.Callback(), 0, 0);
        storage.WriteFile(name, "x", 1, r.Callback(), 0, 0);
        storage.WriteLocalFile(name, "x", 1, r.Callback(), 0, 0);
        storage.ListFiles(name, listed, r.Callback(), 0, 0);
        storage.DeleteFolder(name, r.Callback(), 0, 0);
        // Seven operations give seven callbacks, so a refused name still answers once per call and
        // nobody is left waiting for a report.
        ASSERT_EQ(r.mCalls.size(), 7u) << name;
        for (const Call& call : r.mCalls)
            EXPECT_FALSE(call.mSuccess) << name;
        EXPECT_TRUE(listed.empty());
    }
    EXPECT_FALSE(PersistentStorage::IsValidSaveName(nullptr));
    // The empty name is valid because ListFiles uses it for the whole branch folder; a null name
    // is not.
    for (const char* fine : {"profile", "mod_config_data/mod.cfg", "a.b", "beta/profile", ""})
        EXPECT_TRUE(PersistentStorage::IsValidSaveName(fine)) << fine;
    EXPECT_EQ(TempFolder::Read(victim), "precious");
    EXPECT_EQ(TempFolder::Read(f.mFolder / "victim"), "precious");
    EXPECT_TRUE(ListAll(storage).empty());
    EXPECT_NE(f.Log().find("Refused save name [../victim]"), std::string::npos);
}

TEST_P(StorageModeTest, FailedWriteReportsFailureAndKeepsTheOldSave)
{
    StorageFixture f(GetParam());
    PersistentStorage storage;
    ASSERT_TRUE(Write(storage, "profile", "old save"));
    // The write breaks before the first byte, part of the way, and after 8 bytes, which is the
    // full length of "old save". Had the new text gone straight into the file, each case would
    // have damaged it differently.
    for (size_t bytes : {size_t(0), size_t(3), size_t(8)})
    {
        // The arguments are the writes to let through, the writes to fail after those, and the
        // bytes written before a failure. One failure is used up by one Write, so the Read that
        // follows and later writes work normally.
        InjectWriteFailuresForTesting(0, 1, bytes);
        EXPECT_FALSE(Write(storage, "profile", "a much longer new save"));
        EXPECT_EQ(Read(storage, "profile"), "old save");
    }
    // A failed first write leaves no file at all.
    InjectWriteFailuresForTesting(0, 1, 2);
    EXPECT_FALSE(Write(storage, "fresh", "data"));
    EXPECT_EQ(Read(storage, "fresh"), "<missing>");
    EXPECT_EQ(ListAll(storage), std::vector<std::string>{"profile"});
    EXPECT_TRUE(Write(storage, "profile", "new save"));
    EXPECT_EQ(Read(storage, "profile"), "new save");
}

TEST_P(StorageModeTest, SaveSurvivesTheWriterBeingKilled)
{
    StorageFixture f(GetParam());
    // The two saves differ in length, 1 MiB and 3 MiB, and in every byte. A cut or mixed file can
    // equal neither of them.
    const std::string a(1 << 20, 'a'), b(3 << 20, 'b');
    {
        PersistentStorage storage;
        ASSERT_TRUE(Write(storage, "profile", a));
    }
    for (int round = 0; round < 3; ++round)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            PersistentStorage storage;
            for (int i = 0;; ++i)
                Write(storage, "profile", i % 2 ? a : b);
        }
        // The waits are 20, 35 and 50 milliseconds, so that the kill lands at different moments of
        // the endless write loop.
        usleep(20000 + round * 15000);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone. Until then its files may still be open, and the
        // stores started next could meet a write that looks alive.
        waitpid(child, &status, 0);
        // The next start of both stores finds what the killed writer left.
        PersistentStorage storage;
        // The object is not used again, but starting it clears the cloud folder of leftovers.
        // Without it the count of temporaries below could fail in cloud mode.
        LocalRemoteStorage restarted(LocalRemoteStorage::GetDefaultFolder());
        const std::string text = Read(storage, "profile");
        EXPECT_TRUE(text == a || text == b) << "torn save of " << text.size() << " bytes";
        EXPECT_EQ(ListAll(storage), std::vector<std::string>{"profile"});
        EXPECT_EQ(CountTemporaries(ExpandPath(GetUserDataPath())), 0u);
    }
}

TEST_P(StorageModeTest, ImportCopiesTopLevelSavesAndModConfigurationOnly)
{
    StorageFixture f(GetParam(), "secretbeta");
    PersistentStorage storage;
    // With the empty override, names are written from the root, so one storage can lay out the
    // files of several branches. After nullptr it works on secretbeta again.
    storage.SetBranchOverride("");
    for (const char* name : {"profile", "saveindex", "mod_config_data/modA", "dlc_mirefeld", "dlc_mirefeld_x",
                             "vossel_beta_backup_2", "otherbeta/profile", "deep/folder/file"})
        ASSERT_TRUE(Write(storage, name, std::string("release:") + name));
    ASSERT_TRUE(Write(storage, "secretbeta/profile", "beta profile"));
    ASSERT_TRUE(Write(storage, "secretbeta/only_in_beta", "beta only"));
    storage.SetBranchOverride(nullptr);

    EXPECT_TRUE(storage.ImportSaves("release"));
    EXPECT_EQ(Read(storage, "profile"), "release:profile");
    EXPECT_EQ(Read(storage, "saveindex"), "release:saveindex");
    EXPECT_EQ(Read(storage, "mod_config_data/modA"), "release:mod_config_data/modA");
    EXPECT_EQ(Read(storage, "dlc_mirefeld"), "release:dlc_mirefeld");
    // The import adds and replaces but doesn't clear the destination: a save that only the current
    // branch has is still there.
    EXPECT_EQ(Read(storage, "only_in_beta"), "beta only");
    // "dlc_mirefeld" itself was copied above, yet the same name with "_x" behind it is not, so the
    // match is on more than how a name begins.
    for (const char* skipped : {"dlc_mirefeld_x", "vossel_beta_backup_2", "otherbeta/profile", "deep/folder/file"})
        EXPECT_EQ(Read(storage, skipped), "<missing>") << skipped;
    const std::string log = f.Log();
    EXPECT_NE(log.find("Importing saves from branch [release] to current branch [secretbeta]"), std::string::npos);
    EXPECT_NE(log.find("Loading profile for backup"), std::string::npos);
    EXPECT_NE(log.find("   loaded, saving to secretbeta/profile"), std::string::npos);

    EXPECT_FALSE(storage.ImportSaves("secretbeta"));
    EXPECT_NE(f.Log().find("...can't import files to the same branch!"), std::string::npos);
    // These two names are turned down without a log line, which the equal log size proves. The
    // mod_config_data check stands after the comparison, so it says nothing about logging.
    const size_t before = f.Log().size();
    EXPECT_FALSE(storage.ImportSaves("other/beta"));
    EXPECT_FALSE(storage.ImportSaves("../x"));
    EXPECT_EQ(f.Log().size(), before);
    EXPECT_FALSE(storage.ImportSaves("mod_config_data"));
}

TEST_P(StorageModeTest, ImportThatFailsToWriteKeepsTheDestinationAndSaysSo)
{
    StorageFixture f(GetParam(), "secretbeta");
    PersistentStorage storage;
    storage.SetBranchOverride("");
    ASSERT_TRUE(Write(storage, "a_first", "release a"));
    ASSERT_TRUE(Write(storage, "b_second", "release b"));
    ASSERT_TRUE(Write(storage, "c_third", "release c"));
    ASSERT_TRUE(Write(storage, "secretbeta/b_second", "beta b"));
    storage.SetBranchOverride(nullptr);

    InjectWriteFailuresForTesting(0, 3, 4); // every copy fails after 4 bytes
    EXPECT_FALSE(storage.ImportSaves("release"));
    EXPECT_EQ(Read(storage, "a_first"), "<missing>");
    EXPECT_EQ(Read(storage, "b_second"), "beta b");
    EXPECT_EQ(Read(storage, "c_third"), "<missing>");
    EXPECT_NE(f.Log().find("   failed to save secretbeta/b_second"), std::string::npos);

    // One failure among good copies still fails the import; only that file is not replaced.
    InjectWriteFailuresForTesting(1, 1, 0);
    EXPECT_FALSE(storage.ImportSaves("release"));
    int notCopied = 0;
    for (const char* name : {"a_first", "b_second", "c_third"})
    {
        const std::string text = Read(storage, name);
        // The first letter of the name completes the expected text: for "b_second" it is "release
        // b".
        if (text != std::string("release ") + name[0])
        {
            ++notCopied;
            EXPECT_TRUE(text == "<missing>" || text == "beta b") << text;
        }
    }
    EXPECT_EQ(notCopied, 1);

    EXPECT_TRUE(storage.ImportSaves("release"));
    EXPECT_EQ(Read(storage, "b_second"), "release b");
}

TEST_P(StorageModeTest, RemovingBetaFilesTakesThatBranchFolderOnly)
{
    StorageFixture f(GetParam(), "secretbeta");
    PersistentStorage storage;
    storage.SetBranchOverride("");
    // Two of the six names only look like the branch: "oldbetanotes" is a file beside the folder
    // and "oldbeta2" is another folder. Removal by plain prefix would take them as well.
    for (const char* name : {"profile", "oldbetanotes", "oldbeta/profile", "oldbeta/mod_config_data/m",
                             "oldbeta2/profile", "secretbeta/profile"})
        ASSERT_TRUE(Write(storage, name, name));
    storage.SetBranchOverride(nullptr);

    for (const char* refused : {"", "release", "secretbeta", "mod_config_data", "old.beta", "a/b", "old:beta"})
        storage.RemoveBetaFiles(refused);
    EXPECT_EQ(ListAll(storage).size(), 6u);
    const std::string log = f.Log();
    EXPECT_NE(log.find("Removing the files from beta [release]\n"), std::string::npos);
    EXPECT_NE(log.find("Can't remove the release branch!"), std::string::npos);
    EXPECT_NE(log.find("Can't remove the active branch!"), std::string::npos);
    EXPECT_NE(log.find("That's not a beta branch"), std::string::npos);

    // Two of the six files lie in oldbeta, so four remain. "oldbeta2/profile" sorts before
    // "oldbetanotes" because a digit comes before a letter.
    storage.RemoveBetaFiles("oldbeta");
    EXPECT_EQ(ListAll(storage),
              (std::vector<std::string>{"oldbeta2/profile", "oldbetanotes", "profile", "secretbeta/profile"}));
    // "old" begins several names but is no folder itself, so nothing may go.
    storage.RemoveBetaFiles("old");
    EXPECT_EQ(ListAll(storage).size(), 4u);
}

TEST_P(StorageModeTest, RemoveSingleFileIsRelativeToTheRoot)
{
    StorageFixture f(GetParam(), "secretbeta");
    PersistentStorage storage;
    storage.SetBranchOverride("");
    for (const char* name : {"profile", "profile.bak", "otherbeta/profile"})
        ASSERT_TRUE(Write(storage, name, name));
    storage.SetBranchOverride(nullptr);
    // The active branch is secretbeta, yet the names count from the root, so "otherbeta/profile"
    // and later "profile" are removed there. The call for "profile.bak" leaves that file in place.
    storage.RemoveSingleFile("profile.bak");
    storage.RemoveSingleFile("otherbeta/profile");
    EXPECT_EQ(ListAll(storage), (std::vector<std::string>{"profile", "profile.bak"}));
    storage.RemoveSingleFile("profile");
    EXPECT_EQ(ListAll(storage), std::vector<std::string>{"profile.bak"});
}

TEST(StorageTest, ModeFollowsTheSettingAndTheLogLineAgrees)
{
    // A missing key, an empty value and "TRUE" all leave the cloud on, while "trueish" turns it
    // off. So the comparison minds upper and lower case and looks at how the value begins.
    const struct
    {
        const char* value; // null: no key
        bool cloud;
    } cases[] = {{nullptr, true}, {"false", true}, {"true", false}, {"TRUE", true}, {"trueish", false}, {"", true}};
    for (const auto& c : cases)
    {
        StorageFixture f(true);
        if (c.value)
            f.mSettings.SetValue("STEAM", "DISABLECLOUD", c.value, SETTINGS_FILE_USER);
        else
            f.mSettings.DeleteValue("STEAM", "DISABLECLOUD", SETTINGS_FILE_USER, true);
        EXPECT_EQ(PersistentStorage::IsCloudSaveEnabled(), c.cloud) << (c.value ? c.value : "missing");
        PersistentStorage storage;
        ASSERT_TRUE(Write(storage, "profile", "x"));
        EXPECT_EQ(f.mCloud.FileExists("profile"), c.cloud);
        EXPECT_EQ(std::filesystem::exists(SaveRoot() + "profile"), !c.cloud);
        const std::string log = f.Log();
        EXPECT_NE(log.find(c.cloud ? "Cloud enabled: true" : "Cloud enabled: false"), std::string::npos) << log;
        // Zero files and zero quota used show that these lines were logged before the write above.
        // They appear in cloud mode only, hence the comparison with c.cloud.
        EXPECT_EQ(log.find("    Num files: 0") != std::string::npos, c.cloud);
        EXPECT_EQ(log.find("    Quota used: 0.000 Mbytes / 100.000 Mbytes") != std::string::npos, c.cloud);
        for (const char* folder : {"Vorn/Wildlorn/save/mod_config_data", "Vorn/Agreements/Wildlorn"})
            EXPECT_TRUE(std::filesystem::is_directory(f.mFolder / folder)) << folder;
    }
}

TEST(StorageTest, CloudWithoutThePlatformFailsWithoutFallingBack)
{
    StorageFixture f(true);
    // The setting still asks for the cloud but there is no store behind it. Every operation has to
    // report failure, and the save must not end up in the local folder unnoticed.
    SetSteamRemoteStorage(nullptr);
    PersistentStorage storage;
    Recorder r;
    std::vector<std::string> names;
    storage.WriteFile("profile", "x", 1, r.Callback(), 0, 0);
    storage.ReadFile("profile", r.Callback(), 0, 0);
    storage.FileExists("profile", r.Callback(), 0, 0);
    storage.EraseFile("profile", r.Callback(), 0, 0);
    storage.ListFiles("", names, r.Callback(), 0, 0);
    storage.DeleteFolder("beta", r.Callback(), 0, 0);
    ASSERT_EQ(r.mCalls.size(), 6u);
    for (const Call& call : r.mCalls)
        EXPECT_FALSE(call.mSuccess);
    EXPECT_FALSE(std::filesystem::exists(SaveRoot() + "profile"));
    EXPECT_NE(f.Log().find("File [profile] failed to save to SteamRemoteStorage"), std::string::npos);
    EXPECT_NE(f.Log().find("Cloud enabled: true\n"), std::string::npos);
    EXPECT_EQ(f.Log().find("Quota used"), std::string::npos);
}

TEST(StorageTest, ResolveSavePath)
{
    const std::string save = PersistentStorage::GetLocalSaveRoot();
    // A plain name gets the branch in front. A path below the save root gets it right after the
    // root, so "profile" there becomes "secretbeta/profile". Other user paths such as log.txt are
    // left as they are.
    const struct
    {
        const char* branch;
        std::string path;
        std::string resolved;
    } cases[] = {
        {"release", "profile", "profile"},
        {"secretbeta", "profile", "secretbeta/profile"},
        {"release", save + "profile", save + "profile"},
        {"secretbeta", save + "profile", save + "secretbeta/profile"},
        {"secretbeta", GetUserDataPath() + "log.txt", GetUserDataPath() + "log.txt"},
        {"dlc_mirefeld_beta", "profile", "dlc_mirefeld/profile"},
    };
    for (const auto& c : cases)
    {
        StorageFixture f(false, c.branch);
        PersistentStorage storage;
        EXPECT_EQ(storage.ResolveSavePath(c.path), c.resolved) << c.branch << " " << c.path;
        storage.SetBranchOverride("");
        EXPECT_EQ(storage.GetBranchFolder(), "");
        // The override carries its own slash because it is put directly in front of the name: "x/"
        // and "p" give "x/p".
        storage.SetBranchOverride("x/");
        EXPECT_EQ(storage.ResolveSavePath("p"), "x/p");
    }
}

namespace
{
int gFreeCalls = 0;
void FreeCallback(bool success, const char* name, const void*, uint32_t size, int32_t user, uint32_t extra)
{
    // A correct call adds 1 and a wrong one adds 100, so a total of exactly 1 checks both the
    // arguments and the number of calls.
    gFreeCalls += success && user == 9 && extra == 10 ? 1 : 100;
}
} // namespace

TEST(StorageTest, CallbackWrapsAFreeFunctionAndTheEmptyOneDoesNothing)
{
    StorageFixture f(false);
    PersistentStorage storage;
    storage.WriteFile("p", "1", 1, StorageCallback(&FreeCallback), 9, 10);
    EXPECT_EQ(gFreeCalls, 1);
    StorageCallback empty;
    EXPECT_TRUE(empty.IsEmpty());
    empty(true, "x", nullptr, 0, 0, 0);
}

TEST(CloudStoreTest, NamesStayInsideTheFolderAndRoundTrip)
{
    TempFolder folder;
    LocalRemoteStorage cloud(folder / "cloud");
    const std::string names[] = {"../escape", "/abs", "a/b/c", ".hidden", "100%", "weird\\name:x", "plain.txt"};
    for (const std::string& name : names)
        ASSERT_TRUE(cloud.FileWrite(name.c_str(), name.data(), static_cast<int32_t>(name.size()))) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "escape"));
    // The loop looks at one level and skips names that start with a dot. All seven are found only
    // if "a/b/c" is stored flat and ".hidden" is encoded so that its dot is no longer first.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "cloud"))
        files += entry.is_regular_file() && entry.path().filename().string()[0] != '.';
    EXPECT_EQ(files, std::size(names));
    ASSERT_EQ(cloud.GetFileCount(), static_cast<int32_t>(std::size(names)));
    std::vector<std::string> listed;
    for (int32_t i = 0; i < cloud.GetFileCount(); ++i)
    {
        int32_t size = 0;
        listed.push_back(cloud.GetFileNameAndSize(i, &size));
        EXPECT_EQ(size, static_cast<int32_t>(listed.back().size()));
    }
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    // Only the expected names were sorted, so the store has to list its files in sorted order by
    // itself.
    EXPECT_EQ(listed, expected);
    std::string decoded;
    EXPECT_FALSE(LocalRemoteStorage::DecodeName("a%2fb", decoded)); // not the canonical spelling
    EXPECT_FALSE(LocalRemoteStorage::DecodeName("a b", decoded));
    EXPECT_TRUE(LocalRemoteStorage::DecodeName("a%2Fb", decoded));
    EXPECT_EQ(decoded, "a/b");
}

TEST(CloudStoreTest, CloudFunctionsAnswerAsTheStoreDoes)
{
    TempFolder folder;
    // The quota is 10 bytes. With 5 in use, 6 more would make 11 and are refused; replacing the 5
    // by 7 leaves 7 in use and fits.
    LocalRemoteStorage cloud(folder / "cloud", 10);
    EXPECT_FALSE(SteamCloudIO::DeleteFiles("x"));
    EXPECT_EQ(SteamCloudIO::GetFileCount(), 0);
    SetSteamRemoteStorage(&cloud);
    EXPECT_TRUE(SteamCloudIO::WriteFile("beta/a", "12345", 5));
    EXPECT_TRUE(SteamCloudIO::WriteFile("beta/b", "", 0));
    EXPECT_FALSE(SteamCloudIO::WriteFile("big", "123456", 6));    // over the quota
    EXPECT_TRUE(SteamCloudIO::WriteFile("beta/a", "1234567", 7)); // replacing counts the old size back
    uint32_t size = 0;
    uint8_t* block = nullptr;
    EXPECT_FALSE(SteamCloudIO::ReadFile("beta/b", size, block)); // empty: no block
    EXPECT_EQ(block, nullptr);
    ASSERT_TRUE(SteamCloudIO::ReadFile("beta/a", size, block));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "1234567");
    // ReadFile hands the block over to the caller, who must release it with delete[].
    delete[] block;
    // A prefix that matches no file counts as success, whereas the call at the top, made with no
    // store set, returned false.
    EXPECT_TRUE(SteamCloudIO::DeleteFiles("nothing/"));
    std::vector<std::string> names;
    EXPECT_TRUE(SteamCloudIO::ListFiles("beta/", names));
    EXPECT_EQ(names, (std::vector<std::string>{"beta/a", "beta/b"}));
    EXPECT_TRUE(SteamCloudIO::DeleteFiles("beta/"));
    EXPECT_EQ(SteamCloudIO::GetFileCount(), 0);
    SetSteamRemoteStorage(nullptr);
}

TEST(StorageTest, LinksInsideTheSaveFolderAreNeverFollowedOut)
{
    StorageFixture f(false, "secretbeta");
    PersistentStorage storage;
    TempFolder::Write(f.mFolder / "outside/keep", "precious");
    TempFolder::Write(SaveRoot() + "oldbeta/profile", "p");
    std::filesystem::create_directory_symlink(f.mFolder / "outside", SaveRoot() + "oldbeta/link");
    // The second link points back at its own folder. A listing or removal that followed links
    // would go round in it, and through the first link it would reach the file outside.
    std::filesystem::create_directory_symlink(SaveRoot() + "oldbeta", SaveRoot() + "oldbeta/loop");

    std::vector<std::string> names;
    storage.SetBranchOverride("oldbeta/");
    storage.ListFiles("", names, StorageCallback(), 0, 0);
    storage.SetBranchOverride(nullptr);
    EXPECT_NE(std::find(names.begin(), names.end(), "profile"), names.end());

    storage.RemoveBetaFiles("oldbeta");
    // The branch folder goes together with both links, while the file behind the outer link keeps
    // its text.
    EXPECT_FALSE(std::filesystem::exists(SaveRoot() + "oldbeta"));
    EXPECT_EQ(TempFolder::Read(f.mFolder / "outside/keep"), "precious");
}

TEST(CloudStoreTest, ListingWhileAnotherThreadSaves)
{
    TempFolder folder;
    LocalRemoteStorage cloud(folder / "cloud");
    SetSteamRemoteStorage(&cloud);
    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (int i = 0; i < 40; ++i)
        {
            // Forty rounds share seven names, so files are replaced and, every third round,
            // deleted while the other thread lists them. A listing may catch any state in between,
            // so only the form of the names is checked.
            const std::string name = "save_" + std::to_string(i % 7);
            SteamCloudIO::WriteFile(name.c_str(), name.data(), static_cast<uint32_t>(name.size()));
            if (i % 3 == 0)
                SteamCloudIO::DeleteFile(name.c_str());
        }
        done = true;
    });
    while (!done)
    {
        std::vector<std::string> names;
        SteamCloudIO::ListFiles("save_", names);
        for (const std::string& name : names)
            ASSERT_EQ(name.rfind("save_", 0), 0u) << name;
    }
    // The saver has to finish before the global pointer is cleared, as it works through that
    // pointer.
    saver.join();
    SetSteamRemoteStorage(nullptr);
}

TEST(StorageTest, StartingTheStoresRemovesTheTemporariesOfKilledWrites)
{
    StorageFixture f(false, "secretbeta");
    const std::string save = SaveRoot(), cloud = ExpandPath(LocalRemoteStorage::GetDefaultFolder());
    // Names that count as temporaries: a dot, the file's name, ".tmp." and six letters or digits.
    // They are looked for at any depth below the save root and in the cloud folder.
    const std::string stale[] = {
        save + ".profile.tmp.Ab12Cd",
        save + "secretbeta/.profile.tmp.x9Y8z7",
        save + "secretbeta/mod_config_data/.mod_a.tmp.QQQQQQ",
        save + "oldbeta/deeper/.p.tmp.000000",
        cloud + ".profile.tmp.zzzzzz",
        cloud + ".secretbeta%2Fprofile.tmp.A1b2C3",
    };
    // Nearly every name breaks one part of that pattern: no leading dot, three characters instead
    // of six, something after them, no file name, or a dash among them. The one outside has the
    // full pattern but lies behind a link.
    const std::string kept[] = {
        save + ".hidden",
        save + "profile.tmp.abcdef",
        save + ".profile.tmp.abc",
        save + ".profile.tmp.abcdef.bak",
        save + ".tmp.abcdef",
        save + ".profile.tmp.ab-def",
        save + "profile",
        cloud + "profile",
        f.mFolder / "outside/.x.tmp.abcdef",
        save + ".busy.tmp.Locked", // a write still going on
    };
    for (const std::string& path : stale)
        TempFolder::Write(path, "unfinished");
    for (const std::string& path : kept)
        TempFolder::Write(path, "keep");
    std::filesystem::create_directory_symlink(f.mFolder / "outside", save + "link");
    // "Locked" has six letters and fits the pattern, so only the lock protects this file. flock
    // belongs to the open file, so it also holds against a second open in the same process. It
    // must be taken before the stores start and kept until both have.
    const int busy = open((save + ".busy.tmp.Locked").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    PersistentStorage storage;
    // The fixture's own cloud store was made before the leftovers were written, so a new one is
    // started to clear them. Each store counts its own: four in the save folder, two in the cloud
    // folder.
    LocalRemoteStorage restarted(LocalRemoteStorage::GetDefaultFolder());
    close(busy);
    for (const std::string& path : stale)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_EQ(TempFolder::Read(path), "keep") << path;
    EXPECT_NE(f.Log().find("Removed 4 unfinished save files"), std::string::npos) << f.Log();
    EXPECT_NE(f.Log().find("Removed 2 unfinished cloud files"), std::string::npos) << f.Log();
}

TEST(StorageTest, StartingAStoreNeverTakesAWriteStillGoingOn)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "cloud");
    const std::string save(256 << 10, 's');
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    // Writes the same 256 KiB file forty times while the main thread keeps starting stores on its
    // folder. A start that removed the temporary of a running write would make that write fail,
    // which adds to the count.
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i)
            failed += !WriteFileAtomically((folder / "cloud/profile").c_str(), save.data(), save.size());
        done = true;
    });
    while (!done)
        LocalRemoteStorage starting(folder / "cloud");
    writer.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(TempFolder::Read(folder / "cloud/profile"), save);
}

TEST_P(StorageModeTest, AFixedModeOutlastsAChangeOfTheSetting)
{
    StorageFixture f(GetParam());
    PersistentStorage fixed;
    fixed.FixCloudMode();
    ASSERT_TRUE(Write(fixed, "profile", "before"));
    // The setting flips after the first storage has fixed its mode. That one goes on using the
    // store it wrote to, while the new one looks in the other store, where "profile" was never
    // written.
    f.SetCloud(!GetParam());
    PersistentStorage following;
    EXPECT_EQ(Read(fixed, "profile"), "before");
    EXPECT_EQ(Read(following, "profile"), "<missing>") << "a storage that is not fixed follows the setting";
}
