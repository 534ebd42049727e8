// Workshop mods over the local platform's workshop folder: real zips made by
// Info-ZIP `zip` and Python's zipfile, unpacked into a real mods folder, and
// hostile archives that must leave nothing behind.

#include "networklib/workshop/steammodworkshop.h"
#include "systemlib/logger.h"
#include "systemlib/steam/localplatform.h"

#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using zipfixtures::PyBytes;
using zipfixtures::Quote;

// The output of a shell command.
std::string Capture(const std::string& command)
{
    // A command that cannot start gives an empty string, and the exit status is not looked at.
    // Callers that compare two outputs should therefore also check that they are not empty.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return out;
}

// "name sha256" of every file of a folder tree, sorted.
std::string TreeDigest(const std::string& folder)
{
    // With -type f a symbolic link is left out, so a link unpacked as a link would make the digest
    // differ from the archive's. LC_ALL=C gives the same byte order as the sort in ArchiveDigest.
    return Capture("cd " + Quote(folder) +
                   " && find . -type f -printf '%P\\n' | LC_ALL=C sort | while read -r f; do "
                   "printf '%s %s\\n' \"$f\" \"$(sha256sum < \"$f\" | cut -d' ' -f1)\"; done");
}

// The same of an archive's file entries, read by Python, "\\" taken as "/".
std::string ArchiveDigest(const std::string& zip)
{
    // Folder entries, whose names end in "/", are skipped because TreeDigest lists files alone.
    // Backslashes become "/" since the unpacker is expected to make folders of them.
    return Capture("python3 -c " +
                   Quote("import zipfile, hashlib, sys\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "for i in z.infolist():\n"
                         "    if not i.filename.endswith('/'):\n"
                         "        print(i.filename.replace('\\\\', '/'), hashlib.sha256(z.read(i)).hexdigest())\n") +
                   " " + Quote(zip) + " | LC_ALL=C sort");
}

// Every path below a folder, but those under skip.
std::string Listing(const std::string& folder, const std::string& skip)
{
    // Names alone are listed, not contents. Taken before and after an update, two listings show
    // whether anything was added or removed outside the skipped folder.
    return Capture("cd " + Quote(folder) + " && find . -path ./" + skip + " -prune -o -print | LC_ALL=C sort");
}

// Writes a zip with Python: entries is Python code for a list of (ZipInfo or
// name, bytes) pairs, where mode(name, st_mode bits) makes an entry that
// asks for those bits.
void PythonZip(const std::string& path, const std::string& entries)
{
    // The Unix mode sits in the upper 16 bits of a zip entry's external attributes, hence the
    // shift. A ZipInfo carries its own compression type, so mode sets it again. Warnings are
    // silenced because one archive gives a name twice on purpose. A failed ASSERT here leaves this
    // function alone; the calling test runs on.
    ASSERT_EQ(zipfixtures::Python("import zipfile, struct, warnings\n"
                                  "warnings.simplefilter('ignore')\n"
                                  "z = zipfile.ZipFile(" +
                                  PyBytes(path) +
                                  ".decode(), 'w', zipfile.ZIP_DEFLATED)\n"
                                  "def mode(name, bits):\n"
                                  "    i = zipfile.ZipInfo(name)\n"
                                  "    i.external_attr, i.compress_type = bits << 16, zipfile.ZIP_DEFLATED\n"
                                  "    return i\n"
                                  "for n, b in " +
                                  entries +
                                  ":\n"
                                  "    z.writestr(n, b)\n"
                                  "z.close()\n"),
              0);
}

class RecordingClient : public ModWorkshopClient
{
public:
    void OnUpdateModsComplete(bool success, const std::string& message) override
    {
        completions.push_back({success, message});
    }
    std::string GetModVersion(const std::string& folder) override
    {
        // The order of the questions is kept, so a test can check that the workshop asks once for
        // an item and under its folder name, such as "workshop-11".
        asked.push_back(folder);
        auto found = installed.find(folder);
        // The workshop compares this text with the version from the item's tags. Tests fill
        // installed to play a mod that is already there; a folder not in the map counts as not
        // installed.
        return found == installed.end() ? "mod_not_found" : found->second;
    }
    std::vector<std::pair<bool, std::string>> completions;
    std::vector<std::string> asked;
    std::map<std::string, std::string> installed;
};

class WorkshopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        // The log lives in a folder of its own, so it does not show up in listings of mRoot.
        mLogger.OpenLogFile(mLogs / "log.txt", "");
        sLogger = &mLogger;
        // The mods folder is not made here. A test that has not put anything into it starts
        // without one, and the update has to create it.
        fs::create_directories(Items());
    }
    void TearDown() override { sLogger = nullptr; }

    // Items ends in a slash and Mods does not, which is why ModFolder adds one and Zip does not.
    std::string Items() const { return mRoot / "platform/workshop/items/"; }
    std::string Mods() const { return mRoot / "mods"; }
    std::string ModFolder(uint64_t id) const { return Mods() + "/workshop-" + std::to_string(id); }
    std::string Zip(uint64_t id) const { return Items() + std::to_string(id) + ".zip"; }
    std::string Log() const { return TempFolder::Read(mLogs / "log.txt"); }

    void Subscribe(const std::string& ids, int pageSize = 50, const std::string& extra = "")
    {
        // The ids are pasted in as JSON text, so a caller can mix numbers and strings. Extra must
        // begin with its own comma: "61" with ", \"io_failure\": true" gives {"subscriptions":
        // [61], "page_size": 50, "io_failure": true}.
        TempFolder::Write(mRoot / "platform/workshop/subscriptions.json",
                          "{\"subscriptions\": [" + ids + "], \"page_size\": " + std::to_string(pageSize) + extra +
                              "}");
    }
    void Record(uint64_t id, const std::string& fields)
    {
        // The extra fields come last. A caller may repeat "title" there, as item 75 does, and then
        // expects the later one to count.
        TempFolder::Write(Items() + std::to_string(id) + ".json", "{\"title\": \"Mod " + std::to_string(id) +
                                                                      "\", \"file_name\": \"mod.zip\"" +
                                                                      (fields.empty() ? "" : ", " + fields) + "}");
    }
    // An item whose zip is `zip -r` of a small tree.
    void TreeItem(uint64_t id, const std::string& fields = "")
    {
        const std::string tree = mRoot / ("tree" + std::to_string(id));
        TempFolder::Write(tree + "/modinfo.lua", "name = \"mod " + std::to_string(id) + "\"\n");
        TempFolder::Write(tree + "/scripts/prefabs/thing.lua", "return {}\n");
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        TempFolder::Write(tree + "/images/a.bin", std::string("\0\x01\x02\xff", 4));
        ASSERT_EQ(zipfixtures::Zip(tree, "-r", Zip(id), "."), 0);
        Record(id, fields);
    }

    // Pumps the platform until the update ends; the progress seen per state.
    void Run(SteamModWorkshop& workshop, bool start = true)
    {
        if (start)
        {
            ASSERT_TRUE(workshop.UpdateMods(&mClient));
        }
        // The state and progress are noted before each pump, so the first entry is the one right
        // after UpdateMods. The bound turns an update that never ends into a failed check below
        // instead of a hang.
        for (int pump = 0; pump < 10000 && std::string(workshop.GetUpdateState()) != "idle"; ++pump)
        {
            mProgress.push_back({workshop.GetUpdateState(), workshop.GetUpdateProgress()});
            mPlatform.Update();
        }
        ASSERT_STREQ(workshop.GetUpdateState(), "idle");
    }
    const ModInfo* Find(const std::vector<ModInfo>& mods, uint64_t id)
    {
        // The result points into the vector passed in, so callers keep that vector in a variable
        // while they use it. Null means the item is not listed, which the test with item 74 relies
        // on.
        for (const ModInfo& mod : mods)
            if (mod.mPublishedId == id)
                return &mod;
        return nullptr;
    }

    // The platform's initializer reads mRoot, so mRoot has to be declared before it.
    TempFolder mRoot;
    TempFolder mLogs{false};
    Logger mLogger;
    LocalPlatform mPlatform{mRoot / "platform"};
    RecordingClient mClient;
    std::vector<std::pair<std::string, float>> mProgress;
};

TEST_F(WorkshopTest, InstalledTreesEqualTheirArchivesAsPlainFiles)
{
    TreeItem(11);
    // Python's archive: a Windows-style name, a folder entry, and modes the
    // archive asks for (a link and an executable) that must not come true.
    PythonZip(Zip(12), "[('sub\\\\dir\\\\f.lua', b'print(1)\\n'), ('empty/', b''), ('top.txt', b'x' * 100000),"
                       " (mode('link', 0o120777), b'/etc/passwd'), (mode('run.sh', 0o100755), b'#!/bin/sh\\n')]");
    Record(12, "\"tags\": \"version: 2\"");
    // One id is a number and the other a string; both forms must be accepted.
    Subscribe("11, \"12\"");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    ASSERT_EQ(mClient.completions.size(), 1u);
    EXPECT_TRUE(mClient.completions[0].first);
    EXPECT_EQ(mClient.completions[0].second, "Mods were updated.");
    const std::vector<ModInfo> mods = workshop.GetModInfo();
    ASSERT_EQ(mods.size(), 2u);
    for (const ModInfo& mod : mods)
    {
        EXPECT_TRUE(mod.mUpdateSucceeded) << mod.mPublishedId;
        EXPECT_EQ(mod.mUpdateMessage, "Update complete.");
    }
    EXPECT_EQ(Find(mods, 11)->mTitle, "Mod 11");
    // No versions are installed here, so both mods are new. The questions come in the order of the
    // subscriptions.
    EXPECT_EQ(mClient.asked, (std::vector<std::string>{"workshop-11", "workshop-12"}));
    for (uint64_t id : {11, 12})
    {
        const std::string digest = TreeDigest(ModFolder(id));
        // Two failed commands would both give an empty digest and compare equal, so an empty one
        // is ruled out first.
        EXPECT_FALSE(digest.empty());
        EXPECT_EQ(digest, ArchiveDigest(Zip(id))) << id;
    }
    EXPECT_EQ(TempFolder::Read(ModFolder(12) + "/sub/dir/f.lua"), "print(1)\n");
    EXPECT_TRUE(fs::is_directory(ModFolder(12) + "/empty"));
    for (const char* name : {"link", "run.sh"})
    {
        struct stat info;
        // With lstat a link is looked at itself. A stat would follow it to /etc/passwd and report
        // a regular file.
        ASSERT_EQ(lstat((ModFolder(12) + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        // The mask 0111 covers the execute bits of owner, group and others. The archive asked for
        // 0755 on run.sh, and none of the three may be set.
        EXPECT_EQ(info.st_mode & 0111, 0u) << name;
    }
}

TEST_F(WorkshopTest, NoSubscriptionsRemovesEveryWorkshopFolderAndNothingElse)
{
    const std::string outside = mRoot / "outside";
    TempFolder::Write(outside + "/keep.txt", "kept");
    TempFolder::Write(ModFolder(1) + "/a/b.lua", "x");
    TempFolder::Write(Mods() + "/workshop-2/c.lua", "x");
    // Neither name starts with "workshop-": mymod lacks the word and workshopx lacks the dash.
    // Both must survive, which pins down the prefix that marks a folder for removal.
    TempFolder::Write(Mods() + "/mymod/d.lua", "x");
    TempFolder::Write(Mods() + "/workshopx/e.lua", "x");
    // A link inside a workshop folder and a workshop folder that is a link:
    // both go as links, what they point at stays.
    fs::create_directory_symlink(outside, ModFolder(1) + "/a/out");
    fs::create_directory_symlink(outside, Mods() + "/workshop-3");
    Subscribe("");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    ASSERT_EQ(mClient.completions.size(), 1u);
    EXPECT_TRUE(mClient.completions[0].first);
    EXPECT_EQ(mClient.completions[0].second, "Refreshing mods complete. None found.");
    for (const char* gone : {"workshop-1", "workshop-2", "workshop-3"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(Mods() + "/" + gone))) << gone;
    EXPECT_EQ(TempFolder::Read(Mods() + "/mymod/d.lua"), "x");
    EXPECT_EQ(TempFolder::Read(Mods() + "/workshopx/e.lua"), "x");
    EXPECT_EQ(TempFolder::Read(outside + "/keep.txt"), "kept");
    EXPECT_TRUE(workshop.GetModInfo().empty());
}

TEST(WorkshopVersionTag, FollowsTheTagRule)
{
    // The tag name must be lower case, so "Version: 1.0" is not found. The value is trimmed and
    // put in lower case: " 1.2B " becomes "1.2b". A tag with nothing after the colon is still
    // found, with an empty version.
    const struct
    {
        const char* tags;
        bool found;
        const char* version;
    } cases[] = {
        {"a,version: 1.2B ,b", true, "1.2b"},
        {"version:1.0", true, "1.0"},
        {"x, version:\t\r\n V3 \n", true, "v3"},
        {"version:,other", true, ""},
        {"Version: 1.0", false, ""},
        {"a,b", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        // The start value shows that a found but empty version is really written: "version:,other"
        // has to turn "unset" into "".
        std::string version = "unset";
        EXPECT_EQ(FindWorkshopVersionTag(c.tags, version), c.found) << c.tags;
        if (c.found)
        {
            EXPECT_EQ(version, c.version) << c.tags;
        }
    }
}

TEST_F(WorkshopTest, OnlyItemsMissingOrAtAnotherVersionAreDownloaded)
{
    // 21 current, 22 older, 23 untagged and installed, 24 untagged and new,
    // 25 tagged with upper case against the same version installed.
    for (uint64_t id = 21; id <= 25; ++id)
        TreeItem(id, id == 21   ? "\"tags\": \"a, version: 1.0 ,b\""
                     : id == 22 ? "\"tags\": \"version: 2.0\""
                     : id == 25 ? "\"tags\": \"version: 1.2B\""
                                : "");
    // Item 22 has 1.0 against the tag 2.0, and 24 is absent, so these two are due. Item 25 matches
    // because the tag's 1.2B is read as 1.2b. Item 23 has no tag to compare with, so being
    // installed is enough.
    mClient.installed = {{"workshop-21", "1.0"}, {"workshop-22", "1.0"}, {"workshop-23", "0"}, {"workshop-25", "1.2b"}};
    Subscribe("21, 22, 23, 24, 25");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    std::vector<uint64_t> downloaded;
    for (const ModInfo& mod : workshop.GetModInfo())
        downloaded.push_back(mod.mPublishedId);
    EXPECT_EQ(downloaded, (std::vector<uint64_t>{22, 24}));
    EXPECT_EQ(mPlatform.GetLocalWorkshop().GetCallCounts().download, 2);
    // The installed versions come from the client alone and no folder was made for 21, so a folder
    // here would mean it was unpacked.
    EXPECT_FALSE(fs::exists(ModFolder(21)));
    EXPECT_TRUE(fs::exists(ModFolder(24) + "/modinfo.lua"));
}

TEST_F(WorkshopTest, EveryItemCurrentDownloadsNothing)
{
    TreeItem(31, "\"tags\": \"version: 5\"");
    mClient.installed = {{"workshop-31", "5"}};
    Subscribe("31");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    ASSERT_EQ(mClient.completions.size(), 1u);
    // Having nothing to download still counts as a successful update, with the same message as one
    // that fetched mods.
    EXPECT_EQ(mClient.completions[0], (std::pair<bool, std::string>{true, "Mods were updated."}));
    EXPECT_TRUE(workshop.GetModInfo().empty());
    EXPECT_EQ(mPlatform.GetLocalWorkshop().GetCallCounts().download, 0);
}

// Python code for the entries of each hostile archive.
struct Hostile
{
    const char* what;
    // This is either Python code for PythonZip or a marker for the branches below: empty for bytes
    // that are no zip, "LIE n" and "LIESTORED n" for a false size of n, and "ZIPFILE" for the
    // overlap.
    std::string entries;
    const char* logged;
};

TEST_F(WorkshopTest, HostileArchivesFailTheirItemAndLeaveNothingBehind)
{
    // The archive is written with the one entry a.lua. Its directory record is then copied with
    // the name changed to b.lua, which is as long, so the record keeps its size. The end record is
    // patched to 2 entries and twice the directory size, and both records lead to the same data.
    const std::string overlap = // two directory records naming one entry's data
        "ZIPFILE";
    // The sizes lie just past or well past a limit: a name of 261 bytes against 260, 101 entries
    // against 100, and 8 MiB of zeros against 4 MiB. The lying archives hold 100 real bytes while
    // claiming 1000, 3 or 5000.
    const Hostile cases[] = {
        {"traversal", "[('../escape.txt', b'x')]", "may not start with '.'"},
        {"deep traversal", "[('a/../../escape.txt', b'x')]", "may not have empty"},
        {"backslash traversal", "[('a\\\\..\\\\..\\\\escape.txt', b'x')]", "may not have empty"},
        {"absolute", "[('/tmp/abs.txt', b'x')]", "may not be absolute"},
        {"absolute backslash", "[('\\\\tmp\\\\abs.txt', b'x')]", "may not be absolute"},
        {"dot name", "[('ok.lua', b'1'), ('.hidden', b'x')]", "may not start with '.'"},
        {"dot component", "[('a/./b.lua', b'x')]", "may not have empty"},
        {"empty component", "[('a//b.lua', b'x')]", "may not have empty"},
        {"dot folder", "[('a/.git/b.lua', b'x')]", "Could not create folders for file"},
        {"control byte", "[('a\\x01b.lua', b'x')]", "control characters"},
        {"mount prefix", "[('APP:pts/a.lua', b'x')]", "may not hold ':'"},
        {"overlong name", "[('n' * 261, b'x')]", "longer than 260 bytes"},
        {"name given twice", "[('a.lua', b'1'), ('a.lua', b'2')]", "Could not open file for write"},
        {"bomb", "[('zeros.bin', bytes(8 << 20))]", "Mod unpacks to more than"},
        {"too many entries", "[('f%d' % k, b'') for k in range(101)]", "entries"},
        {"not a zip", "", "unzOpenMemory failed."},
        {"size claimed larger", "LIE 1000", "Decompressed size of [lie.lua] does not match expected size"},
        {"size claimed smaller", "LIE 3", "Error reading file lie.lua"},
        {"stored size forged", "LIESTORED 5000", "claims 5000 bytes"},
        {"overlapping entries", overlap, "overlaps another entry"},
    };
    // Item 41 is sound and shares each update with the hostile one, which shows that a bad archive
    // does not stop its neighbour.
    TreeItem(41);
    for (const Hostile& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string zip = Zip(42);
        fs::remove(zip);
        const std::string entries = c.entries;
        // The number after the marker is the size to claim: "LIE 1000" gives 1000 from position 4,
        // "LIESTORED 5000" gives 5000 from position 10. The last argument is the zip method, 0 for
        // stored and 8 for deflated data.
        if (entries.empty())
            TempFolder::Write(zip, "PK\x03\x04 this is no archive");
        else if (entries.rfind("LIESTORED ", 0) == 0)
            ASSERT_EQ(
                zipfixtures::WriteLyingZip(zip, "lie.lua", std::string(100, 'a'), std::stoull(entries.substr(10)), 0),
                0);
        else if (entries.rfind("LIE ", 0) == 0)
            ASSERT_EQ(
                zipfixtures::WriteLyingZip(zip, "lie.lua", std::string(100, 'a'), std::stoull(entries.substr(4)), 8),
                0);
        else if (entries == "ZIPFILE")
            ASSERT_EQ(zipfixtures::Python("import zipfile, struct\n"
                                          "p = " +
                                          PyBytes(zip) +
                                          ".decode()\n"
                                          "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "    z.writestr('a.lua', b'a' * 1000)\n"
                                          "b = bytearray(open(p, 'rb').read())\n"
                                          "cd = b.find(b'PK\\x01\\x02'); eo = b.find(b'PK\\x05\\x06')\n"
                                          "rec = bytes(b[cd:eo]); twin = rec.replace(b'a.lua', b'b.lua')\n"
                                          "eocd = bytearray(b[eo:])\n"
                                          "struct.pack_into('<HHI', eocd, 8, 2, 2, len(rec) * 2)\n"
                                          "open(p, 'wb').write(bytes(b[:cd]) + rec + twin + bytes(eocd))\n"),
                      0);
        else
            PythonZip(zip, entries);
        Record(42, "");
        // Left by an earlier update: the failed item's folder must go too.
        TempFolder::Write(ModFolder(42) + "/old.lua", "old");
        Subscribe("41, 42");
        // This is taken once the zip, record and subscriptions are in place, so the later
        // comparison sees just what the update itself did outside mods.
        const std::string before = Listing(mRoot.Path(), "mods");
        mClient = RecordingClient();
        // The limits are lowered so that small archives can break them and the test stays quick.
        // Item 41 stays far below both.
        ModUnpackLimits limits;
        limits.mMaxTotalBytes = 4 << 20;
        limits.mMaxEntries = 100;
        SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods(), limits);
        Run(workshop);
        ASSERT_EQ(mClient.completions.size(), 1u);
        // A failed item does not fail the update. The failure shows in that item's ModInfo alone.
        EXPECT_EQ(mClient.completions[0], (std::pair<bool, std::string>{true, "Mods were updated."}));
        const std::vector<ModInfo> mods = workshop.GetModInfo();
        ASSERT_EQ(mods.size(), 2u);
        EXPECT_TRUE(Find(mods, 41)->mUpdateSucceeded);
        EXPECT_FALSE(Find(mods, 42)->mUpdateSucceeded);
        EXPECT_EQ(Find(mods, 42)->mUpdateMessage, "Update failed.");
        EXPECT_FALSE(fs::exists(fs::symlink_status(ModFolder(42))));
        EXPECT_TRUE(fs::exists(ModFolder(41) + "/modinfo.lua"));
        EXPECT_EQ(Listing(mRoot.Path(), "mods"), before);
        // From workshop-42, "../escape.txt" would land directly in the mods folder, which the
        // listing above leaves out. This check covers that place.
        EXPECT_EQ(Capture("cd " + Quote(Mods()) + " && ls"), "workshop-41\n");
        const std::string log = Log();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        EXPECT_NE(log.find("Failed unzipping mod to folder [" + ModFolder(42) + "]"), std::string::npos);
        // Several cases wait for the same text, such as "may not have empty", so the log is opened
        // anew between them.
        mLogger.OpenLogFile(mLogs / "log.txt", "");
    }
}

TEST_F(WorkshopTest, PagesFollowThePlatformAndProgressNeverFalls)
{
    std::string ids;
    for (uint64_t id = 51; id <= 55; ++id)
    {
        TreeItem(id);
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    }
    Subscribe(ids, 2);
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    const LocalWorkshop::CallCounts& counts = mPlatform.GetLocalWorkshop().GetCallCounts();
    // Five ids at two to a page make pages of 2, 2 and 1, so three calls. Details and downloads
    // are asked for one item at a time, which gives five of each.
    EXPECT_EQ(counts.enumerate, 3);
    EXPECT_EQ(counts.details, 5);
    EXPECT_EQ(counts.download, 5);
    ASSERT_EQ(workshop.GetModInfo().size(), 5u);
    std::vector<std::string> phases;
    for (size_t k = 0; k < mProgress.size(); ++k)
    {
        EXPECT_GE(mProgress[k].second, 0.0f);
        EXPECT_LE(mProgress[k].second, 1.0f);
        // Runs of the same state are folded into one phase. Progress is compared within a phase
        // only, as it may start lower when the next one begins. The first entry takes this branch,
        // so k - 1 stays in range.
        if (phases.empty() || phases.back() != mProgress[k].first)
            phases.push_back(mProgress[k].first);
        else
            EXPECT_GE(mProgress[k].second, mProgress[k - 1].second) << k;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"list", "details", "download"}));
}

TEST_F(WorkshopTest, APlatformFailureAtEachStepEndsIdleWithItsMessage)
{
    // The rows follow the update's own order: three failures while listing, two for details and
    // two for the download. Each row has its own message, so the check shows which step gave up.
    const struct
    {
        const char* subscriptions; // extra keys of subscriptions.json
        const char* record;        // extra keys of the item's record
        const char* message;
    } cases[] = {
        {", \"io_failure\": true", "", "Steam IO Error"},
        {", \"no_call_handle\": true", "", "Error updating mod list!"},
        {", \"result\": 2", "", "Could not update mod list"},
        {"", "\"details_io_failure\": true", "Steam IO error getting mod details."},
        {"", "\"details_no_call_handle\": true", "Error getting mod details."},
        {"", "\"download_io_failure\": true", "Steam IO error downloading mod."},
        {"", "\"download_no_call_handle\": true", "Error downloading mod."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        TreeItem(61, c.record);
        Subscribe("61", 50, c.subscriptions);
        mClient = RecordingClient();
        // The item is not installed, so an update that got past the broken step would go on to
        // download it.
        SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
        Run(workshop);
        ASSERT_EQ(mClient.completions.size(), 1u);
        EXPECT_EQ(mClient.completions[0], (std::pair<bool, std::string>{false, c.message}));
        EXPECT_NE(Log().find(std::string("SteamModWorkshop::OnError: ") + c.message), std::string::npos);
        // The workshop is ready for the next update.
        Subscribe("");
        // A fresh client makes the count below belong to the second run. Subscribe("") has also
        // dropped the failing keys, and the same workshop object must accept the new update.
        mClient = RecordingClient();
        Run(workshop);
        EXPECT_EQ(mClient.completions.size(), 1u);
    }
}

TEST_F(WorkshopTest, ItemFailuresLeaveTheItemFailedAndTheUpdateGoesOn)
{
    // Each item fails in a different place, and 75 is the one that must work. Its title is 200
    // letters and a two-byte character, which has to be cut to 128 bytes.
    TreeItem(71, "\"read_limit\": 10");        // a short read
    TreeItem(72, "\"file_size\": 4294967296"); // above the download ceiling
    TreeItem(73, "\"download_result\": 2");    // the platform refuses the download
    TreeItem(74, "\"result\": 2");             // no record: not queued
    TreeItem(75, "\"title\": \"" + std::string(200, 'e') + "\\u00e9\"");
    Subscribe("71, 72, 73, 74, 75");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    Run(workshop);
    ASSERT_EQ(mClient.completions.size(), 1u);
    EXPECT_TRUE(mClient.completions[0].first);
    const std::vector<ModInfo> mods = workshop.GetModInfo();
    // Item 74 has no details and never becomes a download, so it is missing from the list, while
    // the other failures are listed as failed.
    ASSERT_EQ(mods.size(), 4u);
    for (uint64_t id : {71, 72, 73})
    {
        EXPECT_FALSE(Find(mods, id)->mUpdateSucceeded) << id;
        EXPECT_FALSE(fs::exists(ModFolder(id))) << id;
    }
    EXPECT_EQ(Find(mods, 74), nullptr);
    EXPECT_TRUE(Find(mods, 75)->mUpdateSucceeded);
    EXPECT_EQ(Find(mods, 75)->mTitle, std::string(128, 'e'));
    const std::string log = Log();
    EXPECT_NE(log.find("Failed reading"), std::string::npos);
    EXPECT_NE(log.find("Mod data file of 4294967296 bytes is larger than"), std::string::npos);
    EXPECT_NE(log.find("Failed downloading mod!"), std::string::npos);
    EXPECT_NE(log.find("Failed getting mod details."), std::string::npos);
}

TEST_F(WorkshopTest, ASecondUpdateIsRefusedAndClearCallbackEndsTheRunningOne)
{
    TreeItem(81);
    Subscribe("81");
    SteamModWorkshop workshop(mPlatform.GetLocalWorkshop(), Mods());
    ASSERT_TRUE(workshop.UpdateMods(&mClient));
    RecordingClient second;
    EXPECT_FALSE(workshop.UpdateMods(&second));
    // One pump brings the list and sends the request for details, so the update is stopped while
    // an answer is still on its way.
    mPlatform.Update();
    EXPECT_STREQ(workshop.GetUpdateState(), "details");
    workshop.ClearCallback();
    EXPECT_STREQ(workshop.GetUpdateState(), "idle");
    EXPECT_EQ(workshop.GetUpdateProgress(), 0.0f);
    // The extra pumps give the late answer time to arrive. It must neither reach the client nor
    // lead to a download.
    for (int k = 0; k < 10; ++k)
        mPlatform.Update();
    EXPECT_TRUE(mClient.completions.empty());
    EXPECT_EQ(mPlatform.GetLocalWorkshop().GetCallCounts().download, 0);
    // The next update runs whole, alone.
    ASSERT_TRUE(workshop.UpdateMods(&second));
    for (int k = 0; k < 20 && std::string(workshop.GetUpdateState()) != "idle"; ++k)
        mPlatform.Update();
    ASSERT_EQ(second.completions.size(), 1u);
    EXPECT_TRUE(second.completions[0].first);
    EXPECT_TRUE(mClient.completions.empty());
    // One details call belongs to the update that was stopped and one to this run. A third would
    // mean the old update had carried on.
    EXPECT_EQ(mPlatform.GetLocalWorkshop().GetCallCounts().details, 2);
    EXPECT_TRUE(fs::exists(ModFolder(81) + "/modinfo.lua"));
}
} // namespace
