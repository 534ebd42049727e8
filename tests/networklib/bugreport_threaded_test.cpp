// The bug reporter's "BugReport" thread against the loopback servers: the
// archive it packs, the form it posts, and how it ends.

#include "networklib/curl/curlbugreporter.h"
#include "nettestutil.h"
#include "support/loopbackrig.h"
#include "support/tempfolder.h"
#include "systemlib/buildinfo.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdio>
#include <filesystem>

namespace
{
// Returns what the command prints to standard output, or an empty string when no pipe opens. The
// exit status is dropped, so a failed command shows only through its output.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        // Append by count, not as a C string: the archive check prints a description with a zero
        // byte in it.
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

struct Part
{
    std::string name, filename, contentType, text;
};

class BugReportThreadTest : public ::testing::Test
{
protected:
    // The saves are the local save folder's.
    BugReportThreadTest()
    {
        // mSettings is built before this body runs, and the destructor clears the global before
        // the member dies, so sSettings does not dangle between tests.
        sSettings = &mSettings;
        mSettings.SetValue("STEAM", "DISABLECLOUD", "true", SETTINGS_FILE_USER);
    }
    ~BugReportThreadTest() override { sSettings = nullptr; }
    void SetUp() override { ASSERT_TRUE(mRig.IsReady()) << "the loopback servers did not start"; }

    std::string User(const std::string& name) const { return mDocuments / ("Vorn/Wildlorn/" + name); }
    std::string Archive() const { return User("bug_report.zip"); }

    // An empty ca means the rig's own certificate authority, so a case names a bundle only when it
    // wants a different one.
    std::unique_ptr<CurlBugReporter> Reporter(const std::string& url, const std::string& ca = "")
    {
        CurlBugReporterOptions options;
        options.mUrl = url;
        options.mCaBundle = ca.empty() ? mRig.CaPath() : ca;
        return std::make_unique<CurlBugReporter>(options);
    }
    // A time-out here fails the test but returns only from this helper; the lines after the call
    // still run.
    static void WaitDone(const CurlBugReporter& reporter)
    {
        ASSERT_TRUE(LoopbackRig::WaitFor([&] { return !reporter.IsBugReportRunning(); }));
    }
    // Reads the record of one upload, counted from 0. A record that does not parse gives a null
    // list and so no parts, which a check of the size brings to light.
    std::vector<Part> Upload(int number) const
    {
        std::vector<Part> parts;
        json_error_t error;
        // jansson rejects a zero byte in a string without JSON_ALLOW_NUL, and the description sent
        // below has one. For the same reason the fields are copied with their explicit length.
        json_t* list =
            json_loads(TempFolder::Read(mRig.Folder() + "/uploads/" + std::to_string(number) + ".json").c_str(),
                       JSON_ALLOW_NUL, &error);
        for (size_t i = 0; list && i < json_array_size(list); ++i)
        {
            json_t* item = json_array_get(list, i);
            auto field = [&](const char* key) {
                json_t* value = json_object_get(item, key);
                return json_is_string(value) ? std::string(json_string_value(value), json_string_length(value))
                                             : std::string();
            };
            parts.push_back({field("name"), field("filename"), field("content_type"), field("text")});
        }
        json_decref(list);
        return parts;
    }
    // Counts the .json records only, because an upload also leaves a .bin file with the archive.
    size_t UploadCount() const
    {
        const std::string folder = mRig.Folder() + "/uploads";
        size_t count = 0;
        // A directory_iterator on a missing folder throws, and tests call this before they know
        // that an upload has come.
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                count += entry.path().extension() == ".json";
        return count;
    }

    TempFolder mDocuments;
    Settings mSettings;
    LogCapture mLog;
    LoopbackRig mRig;
};

// A pattern has to cover the whole name, without regard to letter case. A brace group takes one or
// more characters of its classes, so survival_{\d} accepts survival_12 but neither survival_ nor
// survival_1a. An unknown class such as \q, or a brace left open, makes the match fail.
TEST(BugReportNamePattern, MatchesAsTheClassesSay)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"survival_{\\d}", "survival_12", true},
        {"survival_{\\d}", "SURVIVAL_3", true},
        {"survival_{\\d}", "survival_", false},
        {"survival_{\\d}", "survival_1a", false},
        {"cave_{\\d_}", "cave_1_2", true},
        {"cave_{\\d_}", "cave_", false},
        {"profile", "Profile", true},
        {"profile", "profile.bak", false},
        {"profile", "prof", false},
        {"x{\\a}", "xAbc", true},
        {"x{\\\\}", "x\\\\", true},
        {"x{\\q}", "x1", false},
        {"x{\\d", "x1", false},
        {"dlc_x/survival_{\\d}", "dlc_x/survival_1", true},
        {"survival_{\\d}", "dlc_x/survival_1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesNamePattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// The release branch adds no prefix, while a dlc_ branch puts its folder before the pattern;
// dlc_mirefeld_beta shows that the _beta ending is not part of the folder name.
TEST(BugReportNamePattern, BranchPrefixesTheSavePatterns)
{
    EXPECT_EQ(GetBugReportSavePatterns("release").front(), "boot_modindex");
    EXPECT_EQ(GetBugReportSavePatterns("dlc_x").front(), "dlc_x/boot_modindex");
    EXPECT_EQ(GetBugReportSavePatterns("dlc_mirefeld_beta").back(), "dlc_mirefeld/mirefeld_{\\d}");
}

TEST_F(BugReportThreadTest, PostsTheArchiveOfTheMatchingFilesAndDeletesIt)
{
    TempFolder::Write(User("settings.ini"), "[graphics]\nfull=true\n");
    TempFolder::Write(User("log.txt"), std::string(300000, 'l'));
    TempFolder::Write(User("profile.json"), "{}");
    TempFolder::Write(User("notes.txt"), "not sent");
    TempFolder::Write(User("credentials.ini"), "secret");
    TempFolder::Write(User("save/survival_12"), "S12");
    TempFolder::Write(User("save/cave_1_2"), "C");
    TempFolder::Write(User("save/cavern"), "not a save");
    TempFolder::Write(User("save/dlc_x/survival_1"), "other branch");
    TempFolder::Write(mDocuments / "outside", "outside the save folder");
    // Links in the save folder must not carry outside content into the report. One points at a
    // file beyond it, the other at a parent folder, which a walk that follows links would enter
    // again and again.
    std::filesystem::create_symlink(mDocuments / "outside", User("save/adventure_1"));
    std::filesystem::create_directory_symlink(mDocuments.Path(), User("save/dlc_y"));

    // The length 21 is given because the literal holds a zero byte, where the plain constructor
    // would stop after 9 characters. With 5000 more the text has 5021 bytes.
    const std::string description = std::string("It fell \x01\0 through \xc3\xbc", 21) + std::string(5000, 'z');
    auto reporter = Reporter(mRig.Url("https", "/upload"));
    reporter->FileBugReport(description);
    WaitDone(*reporter);
    EXPECT_TRUE(reporter->DidBugReportSucceed());
    EXPECT_EQ(reporter->GetBugReportUserCode(), "");
    EXPECT_FALSE(std::filesystem::exists(Archive()));

    const std::vector<Part> parts = Upload(0);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "bug_report.zip");
    EXPECT_EQ(parts[0].contentType, "application/zip");
    EXPECT_EQ(parts[1].name, "platform");
    EXPECT_EQ(parts[1].text, std::string(GetPlatformName()) + "_vossel");
    EXPECT_EQ(parts[2].name, "description");
    EXPECT_EQ(parts[2].text, description);

    const std::string zip = mRig.Folder() + "/uploads/0.bin";
    // Listing order of the folders is the file system's: compare as sets per group.
    const std::string members = Shell("unzip -Z1 " + zip);
    EXPECT_NE(members.find("bug_report/description.txt\n"), std::string::npos);
    // The name and its line break take 27 characters, so this puts the description last in the
    // archive.
    EXPECT_EQ(members.rfind("bug_report/description.txt\n"), members.size() - 27);
    // Both parts go through the one byte stream, so they arrive in order
    // whatever buffering the interpreter is given.
    const std::string check =
        Shell("python3 -c \"import zipfile,sys,json; z=zipfile.ZipFile(sys.argv[1]); "
              "listing = json.dumps({i.filename: [i.compress_type == zipfile.ZIP_DEFLATED, len(z.read(i))] for i in "
              "z.infolist()}, sort_keys=True); "
              "sys.stdout.buffer.write(listing.encode() + b'\\n' + z.read('bug_report/description.txt'))\" " +
              zip);
    // json.dumps writes the listing on one line, so the first line break is the separator,
    // whatever the description holds.
    const size_t split = check.find('\n');
    ASSERT_NE(split, std::string::npos);
    // The keys are sorted, so the listing does not depend on the packing order. Each pair tells
    // whether the entry is deflated and its unpacked size; the description has 5022 bytes, one
    // more than the text, for its closing line break.
    const std::string expected = "{\"bug_report/description.txt\": [true, " + std::to_string(description.size() + 1) +
                                 "], \"bug_report/log.txt\": [true, 300000], \"bug_report/profile.json\": [true, 2], "
                                 "\"bug_report/save/cave_1_2\": [true, 1], \"bug_report/save/survival_12\": [true, 3], "
                                 "\"bug_report/settings.ini\": [true, 21]}";
    EXPECT_EQ(check.substr(0, split), expected);
    EXPECT_TRUE(check.substr(split + 1) == description + "\n");
    // The user files come first, then the saves.
    EXPECT_LT(members.find("bug_report/settings.ini"), members.find("bug_report/save/"));
}

// With the branch set, save/dlc_x/survival_1 is packed and the release save is left out. An empty
// description adds no description.txt to the archive, yet the form still carries the field, empty.
TEST_F(BugReportThreadTest, ABranchBuildTakesTheSavesOfItsFolder)
{
    SetStoredBranchForTesting("dlc_x");
    TempFolder::Write(User("save/survival_1"), "release");
    TempFolder::Write(User("save/dlc_x/survival_1"), "branch");
    auto reporter = Reporter(mRig.Url("https", "/upload"));
    reporter->FileBugReport("");
    WaitDone(*reporter);
    // The branch is global. Restore it once the thread is done and before the first assertion that
    // can leave the test, or later tests would run as dlc_x.
    SetStoredBranchForTesting("release");
    EXPECT_TRUE(reporter->DidBugReportSucceed());
    EXPECT_EQ(Shell("unzip -Z1 " + mRig.Folder() + "/uploads/0.bin"), "bug_report/save/dlc_x/survival_1\n");
    const std::vector<Part> parts = Upload(0);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].text, "");
}

// Whatever stops the upload, the report must end as failed and the archive must be gone. A null
// logLine means that the row checks no log line.
TEST_F(BugReportThreadTest, FailsCleanlyWhenTheServiceDoesNotAccept)
{
    struct Case
    {
        const char* what;
        std::string url;
        std::string ca;
        const char* logLine;
    } cases[] = {
        {"status 500", mRig.Url("https", "/upload?status=500"), "", nullptr},
        {"rogue CA", mRig.Url("rogue", "/upload"), "", "ERROR: UploadBugReport:"},
        {"wrong host", mRig.Url("wronghost", "/upload"), "", "ERROR: UploadBugReport:"},
        {"plain http", mRig.Url("http", "/upload"), "", "ERROR: UploadBugReport:"},
        {"missing bundle", mRig.Url("https", "/upload"), mRig.Folder() + "/none.crt", "ERROR: UploadBugReport:"},
        {"no address", "", "", "no service address"},
        {"nothing listens", "https://127.0.0.1:" + std::to_string(LoopbackRig::ClosedPort()) + "/upload", "",
         "ERROR: UploadBugReport:"},
    };
    TempFolder::Write(User("log.txt"), "log");
    for (const Case& c : cases)
    {
        // mLog gathers lines over all the cases, so a row checks for one more than before rather
        // than for a total.
        const size_t before = c.logLine ? mLog.Count(c.logLine) : 0;
        auto reporter = Reporter(c.url, c.ca);
        reporter->FileBugReport("text");
        WaitDone(*reporter);
        EXPECT_FALSE(reporter->DidBugReportSucceed()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Archive())) << c.what;
        if (c.logLine)
        {
            EXPECT_EQ(mLog.Count(c.logLine), before + 1) << c.what;
        }
    }
}

// The gate holds back the server's answer until it is released, which keeps the first report
// running while the second is filed.
TEST_F(BugReportThreadTest, ASecondReportWhileOneRunsIsIgnored)
{
    auto reporter = Reporter(mRig.Url("https", "/upload?gate=once"));
    reporter->FileBugReport("first");
    // The record appears while the answer is still held, so from here on the thread is known to be
    // waiting in the transfer.
    ASSERT_TRUE(LoopbackRig::WaitFor([&] { return UploadCount() == 1; }));
    EXPECT_TRUE(reporter->IsBugReportRunning());
    EXPECT_FALSE(reporter->DidBugReportSucceed());
    reporter->FileBugReport("second");
    LoopbackRig::FetchAside(mRig.Url("http", "/release?name=once"));
    WaitDone(*reporter);
    EXPECT_TRUE(reporter->DidBugReportSucceed());
    EXPECT_EQ(UploadCount(), 1u);
    EXPECT_EQ(Upload(0)[2].text, "first");
    // A finished report makes room for the next.
    reporter->FileBugReport("third");
    WaitDone(*reporter);
    EXPECT_EQ(UploadCount(), 2u);
}

// Nothing opens this gate, so the test relies on the destructor to break off the transfer. It must
// also wait for the thread, since the removed archive and the logged error are checked right after
// reset().
TEST_F(BugReportThreadTest, DestroyingTheReporterAbortsAStalledUpload)
{
    auto reporter = Reporter(mRig.Url("https", "/upload?gate=never"));
    reporter->FileBugReport("stuck");
    ASSERT_TRUE(LoopbackRig::WaitFor([&] { return UploadCount() == 1; }));
    reporter.reset();
    EXPECT_FALSE(std::filesystem::exists(Archive()));
    EXPECT_EQ(mLog.Count("ERROR: UploadBugReport:"), 1u);
}

// Without an archive there is nothing to post: the report fails before any request reaches the
// server.
TEST_F(BugReportThreadTest, AnArchiveThatCannotBeCreatedIsLogged)
{
    std::filesystem::create_directories(Archive()); // a folder where the archive goes
    auto reporter = Reporter(mRig.Url("https", "/upload"));
    reporter->FileBugReport("text");
    WaitDone(*reporter);
    EXPECT_FALSE(reporter->DidBugReportSucceed());
    EXPECT_EQ(mLog.Count("ERROR: Could not create zip file:"), 1u);
    EXPECT_EQ(UploadCount(), 0u);
}
} // namespace
