/*
 * Checks how Settings keeps two separate documents, user and agreements, in memory and carries
 * them to and from ini files. A typical test sets values through the fixture's object, saves, then
 * examines the file by a route that does not go through Settings: Python's configparser, a raw
 * read or stat. Where the reading side matters, a second Settings object loads the file, so its
 * answers can come only from disk. Other tests cover failed saves, damaged input, and the
 * streaming token, which shares the user document in memory but goes to a credentials file of its
 * own.
 */
#include "systemlib/atomicfile.h"
#include "systemlib/logger.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
// Reads an ini file with Python's configparser (strict: a key written twice is
// an error) and prints "[section] key=value" lines, sorted.
std::string ReadWithConfigParser(const std::string& path)
{
    // The path stands in single quotes for the shell, so it must not contain one itself.
    // optionxform=str keeps the case of keys, which configparser would otherwise lower, and
    // interpolation=None leaves '%' alone. chr(10) gives a newline without a further level of
    // escaping. Since stderr joins stdout, a Python error ends up in the result and shows in the
    // failed comparison.
    const std::string command = "python3 -c \"import configparser,sys\n"
                                "p=configparser.ConfigParser(interpolation=None,strict=True)\n"
                                "p.optionxform=str\n"
                                "p.read(sys.argv[1])\n"
                                "out=[]\n"
                                "for s in p.sections():\n"
                                "    out.append('['+s+']')\n"
                                "    out += ['['+s+'] '+k+'='+v for k,v in p.items(s)]\n"
                                "print(chr(10).join(sorted(out)))\" '" +
                                path + "' 2>&1";
    std::string result;
    // If the shell cannot be started the result stays empty, which matches none of the expected
    // texts, as print ends even an empty listing with a newline.
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        size_t got;
        // The buffer has no terminating NUL, so exactly the bytes reported by fread are appended.
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            result.append(buffer, got);
        pclose(pipe);
    }
    return result;
}

// GoogleTest builds a new fixture object for each test, so no values carry over from one test to
// the next through mSettings. mFolder is declared first and therefore exists before mSettings and
// outlives it.
class SettingsTest : public ::testing::Test
{
protected:
    // Save and Load are given the path unexpanded; reads that bypass Settings need the expanded
    // form.
    std::string UserPath() const { return ExpandPath(GetSettingsFilePath()); }
    std::string AgreementsPath() const { return ExpandPath(GetAgreementsSettingsFilePath()); }
    void SetUp() override
    {
        // Save does not create folders, as the test with a missing folder shows, so both targets
        // must exist before a test body runs.
        CreateFolders(GetUserDataPath());
        CreateFolders(GetAgreementsPath());
    }

    TempFolder mFolder;
    Settings mSettings;
};
} // namespace

// Follows a user's choice through the start-up defaults, a save and a reload. The value set first
// must survive, although the defaults hold the opposite one for the same key.
TEST_F(SettingsTest, WrittenFileIsReadByConfigParserWithStartupDefaults)
{
    // Start-up fills each default only when no value is there.
    mSettings.SetValue("MISC", "autocompiler_enabled", "false", SETTINGS_FILE_USER);
    const char* defaults[][3] = {{"STEAM", "DISABLECLOUD", "false"},
                                 {"MISC", "ENABLECONSOLE", "false"},
                                 {"MISC", "FIRST_TIME_INSTALL", "false"},
                                 {"MISC", "autocompiler_enabled", "true"}};
    // A null from GetValue means the key is absent. Three of the four rows are written; the last
    // is skipped because autocompiler_enabled already holds "false".
    for (auto& d : defaults)
        if (!mSettings.GetValue(d[0], d[1], SETTINGS_FILE_USER))
            mSettings.SetValue(d[0], d[1], d[2], SETTINGS_FILE_USER);
    mSettings.SetValue("graphics", "use_small_textures", "true", SETTINGS_FILE_USER);
    mSettings.SetValue("graphics", "use_small_textures", "false", SETTINGS_FILE_USER); // replaced, written once
    mSettings.SetValue("MISC", "MOTD_IMG", "image 42", SETTINGS_FILE_USER);

    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    // The helper sorts by byte value, so capitals come before small letters: MOTD_IMG precedes
    // autocompiler_enabled, and [STEAM] precedes [graphics]. A section's own line is a prefix of
    // its key lines and so comes first.
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[MISC]\n"
                                                "[MISC] ENABLECONSOLE=false\n"
                                                "[MISC] FIRST_TIME_INSTALL=false\n"
                                                "[MISC] MOTD_IMG=image 42\n"
                                                "[MISC] autocompiler_enabled=false\n"
                                                "[STEAM]\n"
                                                "[STEAM] DISABLECLOUD=false\n"
                                                "[graphics]\n"
                                                "[graphics] use_small_textures=false\n");
    const std::string text = TempFolder::Read(UserPath());
    // The parser strips the blanks around '=', so the spacing can be checked only in the raw text.
    EXPECT_NE(text.find("DISABLECLOUD = false"), std::string::npos) << text;
    // A UTF-8 byte order mark would become part of the first line, and a reader that does not
    // expect one would then fail to see a section header there.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

    Settings reread;
    ASSERT_TRUE(reread.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    // Lookups ignore the case of section and key, while the file keeps the spelling used when the
    // value was set.
    EXPECT_STREQ(reread.GetValue("misc", "AUTOCOMPILER_ENABLED", SETTINGS_FILE_USER), "false");
    EXPECT_STREQ(reread.GetValue("Steam", "disablecloud", SETTINGS_FILE_USER), "false");
    EXPECT_STREQ(reread.GetValue("MISC", "MOTD_IMG", SETTINGS_FILE_USER), "image 42");
}

TEST_F(SettingsTest, BytesPassUnchanged)
{
    // C3 A9 is a valid UTF-8 pair, FF can never occur in UTF-8, and 01 is a control byte. Getting
    // all of them back shows that neither saving nor loading converts or validates text.
    const char* value = "caf\xC3\xA9 \xFF\x01";
    mSettings.SetValue("MISC", "name", value, SETTINGS_FILE_USER);
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    Settings reread;
    ASSERT_TRUE(reread.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_STREQ(reread.GetValue("MISC", "name", SETTINGS_FILE_USER), value);
}

// An absent name and a null name give the same answer, a null pointer, so callers must test the
// result before using it as a string.
TEST_F(SettingsTest, MissingAndNullNamesReadAsNull)
{
    mSettings.SetValue("MISC", "netbook_mode", "true", SETTINGS_FILE_USER);
    EXPECT_EQ(mSettings.GetValue("MISC", nullptr, SETTINGS_FILE_USER), nullptr);
    EXPECT_EQ(mSettings.GetValue(nullptr, "netbook_mode", SETTINGS_FILE_USER), nullptr);
    EXPECT_EQ(mSettings.GetValue("NOPE", "netbook_mode", SETTINGS_FILE_USER), nullptr);
    EXPECT_EQ(mSettings.GetValue("MISC", "nope", SETTINGS_FILE_USER), nullptr);
    // The same section and key exist in the user document only; a lookup does not fall back from
    // one document to the other.
    EXPECT_EQ(mSettings.GetValue("MISC", "netbook_mode", SETTINGS_FILE_AGREEMENTS), nullptr);
    EXPECT_FALSE(mSettings.DeleteValue("MISC", nullptr, SETTINGS_FILE_USER, true));
    // The refused delete above must have left the stored value alone.
    EXPECT_STREQ(mSettings.GetValue("misc", "NETBOOK_MODE", SETTINGS_FILE_USER), "true");
}

// The last argument of DeleteValue decides what happens to a section that has become empty: true
// drops it, false keeps its header. The return value tells whether a key was removed, so the
// second delete of the same key gives false.
TEST_F(SettingsTest, DeletingTheLastKeyRemovesTheSectionOnlyWhenAsked)
{
    mSettings.SetValue("gone", "a", "1", SETTINGS_FILE_USER);
    mSettings.SetValue("kept", "b", "2", SETTINGS_FILE_USER);
    EXPECT_TRUE(mSettings.DeleteValue("GONE", "A", SETTINGS_FILE_USER, true));
    EXPECT_TRUE(mSettings.DeleteValue("kept", "b", SETTINGS_FILE_USER, false));
    EXPECT_FALSE(mSettings.DeleteValue("kept", "b", SETTINGS_FILE_USER, false));
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    // configparser also lists sections without keys, so the bare header of "kept" shows up while
    // "gone" leaves no trace.
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[kept]\n");
}

TEST_F(SettingsTest, SaveIntoMissingFolderFailsAndKeepsTheDocument)
{
    mSettings.SetValue("MISC", "x", "1", SETTINGS_FILE_USER);
    EXPECT_FALSE(mSettings.Save((mFolder / "no/such/folder/settings.ini").c_str(), SETTINGS_FILE_USER));
    // A failed save reports false but keeps the values in memory, so a caller can try again with
    // another path.
    EXPECT_STREQ(mSettings.GetValue("MISC", "x", SETTINGS_FILE_USER), "1");
    EXPECT_FALSE(mSettings.Load((mFolder / "missing.ini").c_str(), SETTINGS_FILE_USER));
    EXPECT_FALSE(mSettings.Load(mFolder.Path().c_str(), SETTINGS_FILE_USER)); // a folder is no file
}

TEST_F(SettingsTest, AgreementsDocumentIsUntouchedWhenTheOtherChanges)
{
    mSettings.SetValue("DATA_COLLECTION", "enabled", "true", SETTINGS_FILE_AGREEMENTS);
    ASSERT_TRUE(mSettings.Save(GetAgreementsSettingsFilePath().c_str(), SETTINGS_FILE_AGREEMENTS));
    const std::string agreements = TempFolder::Read(AgreementsPath());
    // The inode is kept as well as the text, since a file replaced by an identical copy would pass
    // a comparison of contents alone.
    struct stat before;
    ASSERT_EQ(stat(AgreementsPath().c_str(), &before), 0);

    // Uses the section and key that the agreements document also holds, so a change reaching the
    // wrong document would show. The delete then drops the emptied section, which is why the user
    // file ends up with [MISC] alone.
    mSettings.SetValue("DATA_COLLECTION", "enabled", "false", SETTINGS_FILE_USER);
    mSettings.DeleteValue("DATA_COLLECTION", "enabled", SETTINGS_FILE_USER, true);
    mSettings.SetValue("MISC", "ENABLECONSOLE", "true", SETTINGS_FILE_USER);
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));

    struct stat after;
    ASSERT_EQ(stat(AgreementsPath().c_str(), &after), 0);
    // Replacing the file through a temporary and a rename would give it another inode, even with
    // the same bytes.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(TempFolder::Read(AgreementsPath()), agreements);
    EXPECT_STREQ(mSettings.GetValue("DATA_COLLECTION", "enabled", SETTINGS_FILE_AGREEMENTS), "true");
    EXPECT_EQ(ReadWithConfigParser(AgreementsPath()), "[DATA_COLLECTION]\n[DATA_COLLECTION] enabled=true\n");
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[MISC]\n[MISC] ENABLECONSOLE=true\n");
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile)
{
    mSettings.SetValue("MISC", "ENABLECONSOLE", "false", SETTINGS_FILE_USER);
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    const std::string old = TempFolder::Read(UserPath());

    mSettings.SetValue("MISC", "ENABLECONSOLE", "true", SETTINGS_FILE_USER);
    // Makes the next save fail. The injected failure is used up by that call: the last save of
    // this test succeeds without any reset.
    InjectWriteFailuresForTesting(0, 1, 5);
    EXPECT_FALSE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_EQ(TempFolder::Read(UserPath()), old);
    size_t entries = 0;
    // Looks at the folder's direct entries and adds one for each regular file, so subfolders do
    // not count. The old settings file accounts for the single one expected.
    for (const auto& entry : std::filesystem::directory_iterator(ExpandPath(GetUserDataPath())))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1u); // no temporary left behind
    EXPECT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
}

TEST_F(SettingsTest, MalformedFilesLoadWhatTheyCan)
{
    // Each text holds netbook_mode under [MISC], before or after the damage, so one expectation
    // fits them all. The CR LF case also demands that the CR is not kept in the value. The last
    // text needs its explicit length, because a string built from the bare literal would end at
    // the NUL after 27 bytes; 40 bytes take in the NUL, the [X] header and "after = ".
    const std::string cases[] = {
        "\x01\x02\xFF\xFE garbage\n[MISC]\nnetbook_mode = true\n",
        "no section = here\n[MISC]\nnetbook_mode = true\n",
        "[unterminated\nkey = 1\n[MISC]\nnetbook_mode = true\n",
        "= value without key\n[MISC]\nkey without equals\nnetbook_mode = true\n",
        "[MISC]\nnetbook_mode = true\n[MISC]\n" + std::string(100000, 'x') + "\n",
        "[MISC]\r\nnetbook_mode = true\r\n<<<EOF\n",
        std::string("[MISC]\nnetbook_mode = true\n\0[X]\nafter = nul\n", 40),
    };
    for (const std::string& text : cases)
    {
        TempFolder::Write(UserPath(), text);
        // A new object per case, so a value loaded from an earlier text cannot satisfy this one.
        Settings settings;
        // Load's result is left unchecked here; what counts is which values can be read
        // afterwards.
        settings.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER);
        EXPECT_STREQ(settings.GetValue("MISC", "netbook_mode", SETTINGS_FILE_USER), "true") << text.substr(0, 40);
    }
}

// Native calls reach the token like any other key of the user document, but Save diverts it to the
// credentials file and the script calls refuse it.
TEST_F(SettingsTest, StreamingTokenStaysOutOfSettingsAndScripts)
{
    mSettings.SetValue("broadcasting", "username", "streamer", SETTINGS_FILE_USER);
    mSettings.SetValue("broadcasting", "auth_token", "s3cr3t-token", SETTINGS_FILE_USER);
    EXPECT_STREQ(mSettings.GetValue("BROADCASTING", "Auth_Token", SETTINGS_FILE_USER), "s3cr3t-token");
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));

    EXPECT_EQ(TempFolder::Read(UserPath()).find("s3cr3t"), std::string::npos);
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[broadcasting]\n[broadcasting] username=streamer\n");
    const std::string credentials = ExpandPath(Settings::GetCredentialsFilePath());
    struct stat info;
    ASSERT_EQ(stat(credentials.c_str(), &info), 0);
    // The mask drops the file type bits, so a regular file's 0100600 compares as 0600: read and
    // write for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Scripts can neither read nor replace nor delete it; the user name is no secret.
    const struct
    {
        const char* section;
        const char* key;
        SettingsFile file;
        bool accessible;
    } keys[] = {
        {"broadcasting", "auth_token", SETTINGS_FILE_USER, false},
        {"Broadcasting", "AUTH_TOKEN", SETTINGS_FILE_USER, false},
        {"broadcasting", "username", SETTINGS_FILE_USER, true},
        {"broadcasting", "auth_token", SETTINGS_FILE_AGREEMENTS, true},
        {"MISC", "auth_token", SETTINGS_FILE_USER, true},
        {nullptr, "auth_token", SETTINGS_FILE_USER, false},
    };
    // The guard depends on section, key and document together, ignoring case. The same key in MISC
    // or in the agreements document stays open, while a null section counts as closed.
    for (const auto& k : keys)
        EXPECT_EQ(Settings::IsScriptAccessible(k.section, k.key, k.file), k.accessible) << (k.section ? k.section : "");
    EXPECT_EQ(mSettings.GetScriptValue("broadcasting", "auth_token", SETTINGS_FILE_USER), nullptr);
    EXPECT_FALSE(mSettings.SetScriptValue("broadcasting", "auth_token", "mine", SETTINGS_FILE_USER));
    EXPECT_FALSE(mSettings.DeleteScriptValue("broadcasting", "auth_token", SETTINGS_FILE_USER, true));
    EXPECT_STREQ(mSettings.GetScriptValue("broadcasting", "username", SETTINGS_FILE_USER), "streamer");
    // Read through the native call, because the script call would return null whether or not the
    // refused set and delete had changed anything.
    EXPECT_STREQ(mSettings.GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER), "s3cr3t-token");

    // The next run reads the token back from its own file.
    Settings next;
    // Loading the user file also brings in the token from the credentials file, under its usual
    // section and key, so callers need no second Load.
    ASSERT_TRUE(next.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_STREQ(next.GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER), "s3cr3t-token");
    EXPECT_TRUE(next.DeleteValue("broadcasting", "auth_token", SETTINGS_FILE_USER, false));
    // After the delete, Save must also update the credentials file, or the old token would come
    // back with the next Load.
    ASSERT_TRUE(next.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_EQ(TempFolder::Read(credentials).find("s3cr3t"), std::string::npos);
}

// A token found in the ini file is accepted on Load and is closed to scripts at once, before any
// save. The next Save moves it out and leaves the other key of its section in place.
TEST_F(SettingsTest, PlainTokenOfAnOlderFileMovesToTheCredentialsFile)
{
    TempFolder::Write(UserPath(), "[broadcasting]\nenabled = true\nauth_token = old-plain\n");
    ASSERT_TRUE(mSettings.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_STREQ(mSettings.GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER), "old-plain");
    EXPECT_EQ(mSettings.GetScriptValue("broadcasting", "auth_token", SETTINGS_FILE_USER), nullptr);
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[broadcasting]\n[broadcasting] enabled=true\n");
    EXPECT_NE(TempFolder::Read(ExpandPath(Settings::GetCredentialsFilePath())).find("old-plain"), std::string::npos);
}

TEST_F(SettingsTest, TextThatWouldAddLinesIsNeverWritten)
{
    // Each would, written as it stands, plant the credential or change another
    // section once the file is read again.
    const struct
    {
        // A ']' inside the name would end the header early, and blanks at either end would vanish
        // for a reader that trims, turning " broadcasting" into the real section.
        const char* section;
        // The start of a key matters most: '[' would make the line a header, and ';' or '#' a
        // comment. An '=' anywhere splits it, so "d=e" would come back as key "d" with a value
        // beginning "e".
        const char* key;
        const char* value;
    } hostile[] = {
        {"MISC", "a", "1\n[broadcasting]\nauth_token = planted"},
        {"MISC", "b", "1\r[broadcasting]\rauth_token = planted"},
        {"MISC\n[broadcasting]", "auth_token", "planted"},
        {"broadcasting]x", "auth_token", "planted"},
        {"[broadcasting", "auth_token", "planted"},
        {" broadcasting", "auth_token", "planted"},
        {"broadcasting\t", "auth_token", "planted"},
        {"broadcasting", " auth_token", "planted"},
        {"broadcasting", "auth_token ", "planted"},
        {"MISC", "c\n[broadcasting]\nauth_token", "planted"},
        {"MISC", "[broadcasting]", "x"},
        {"MISC", "  [broadcasting]", "x"},
        {"MISC", "d=e", "planted"},
        {"MISC", ";d", "planted"},
        {"MISC", "#d", "planted"},
        {"MISC", "", "planted"},
        {"", "d", "planted"},
    };
    Logger logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(mFolder / "log.txt", "");
    sLogger = &logger;
    mSettings.SetValue("MISC", "kept", "yes", SETTINGS_FILE_USER);
    for (const auto& h : hostile)
    {
        // A null result means the three texts can be written as they stand; otherwise the result
        // describes the obstacle.
        EXPECT_NE(Settings::FindUnwritableText(h.section, h.key, h.value), nullptr) << h.section << "|" << h.key;
        EXPECT_FALSE(mSettings.SetScriptValue(h.section, h.key, h.value, SETTINGS_FILE_USER)) << h.key;
        // Native callers get no check on the way in; the writer stops them.
        mSettings.SetValue(h.section, h.key, h.value, SETTINGS_FILE_USER);
        // A later ordinary key, which a key read back as a header would move.
        mSettings.SetValue(h.section, "after", "moved", SETTINGS_FILE_USER);
    }
    // Brackets, '=' and comment marks elsewhere are plain text.
    mSettings.SetValue("odd=name;#", "a[b]", "v;#[x]", SETTINGS_FILE_AGREEMENTS);
    // The rules depend on position: a '[' that does not begin the key, or an '=' inside a section
    // name, cannot be mistaken for structure.
    EXPECT_EQ(Settings::FindUnwritableText("odd=name;#", "a[b]", "v;#[x]"), nullptr);
    ASSERT_TRUE(mSettings.Save(GetAgreementsSettingsFilePath().c_str(), SETTINGS_FILE_AGREEMENTS));
    EXPECT_EQ(ReadWithConfigParser(AgreementsPath()), "[odd=name;#]\n[odd=name;#] a[b]=v;#[x]\n");
    // Save still succeeds when it leaves out unwritable entries; the log is where the omission
    // shows.
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    // sLogger points at a local object, so it is cleared before that object goes out of scope.
    sLogger = nullptr;

    // "after" appears under the two section names that can be written, MISC and broadcasting. It
    // was set many times in MISC but is written once, and sections with unwritable names are left
    // out together with their keys.
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[MISC]\n"
                                                "[MISC] after=moved\n"
                                                "[MISC] kept=yes\n"
                                                "[broadcasting]\n"
                                                "[broadcasting] after=moved\n");
    Settings next;
    ASSERT_TRUE(next.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_EQ(next.GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER), nullptr);
    EXPECT_EQ(next.GetValue("broadcasting", "x", SETTINGS_FILE_USER), nullptr);
    EXPECT_EQ(TempFolder::Read(UserPath()).find("planted"), std::string::npos);
    // A key with a blank at either end is not taken for the token, so there is no credential to
    // store and the file is never created.
    EXPECT_FALSE(std::filesystem::exists(ExpandPath(Settings::GetCredentialsFilePath())));
    // The text matches the first row, whose value holds line breaks. The log is read while the
    // logger still exists, so the message must already have reached the file.
    EXPECT_NE(TempFolder::Read(mFolder / "log.txt")
                  .find("Settings: a key left out of " + UserPath() + ": the value holds a line break"),
              std::string::npos);
}

// configparser raises an error on a key line that comes before the first header, so writing such
// keys back would make the whole file unreadable to it.
TEST_F(SettingsTest, KeysBeforeAnySectionAreNotWrittenBack)
{
    TempFolder::Write(UserPath(), "orphan = 1\n; note\nother=2\n[MISC]\nnetbook_mode = true\n");
    ASSERT_TRUE(mSettings.Load(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    ASSERT_TRUE(mSettings.Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER));
    EXPECT_EQ(ReadWithConfigParser(UserPath()), "[MISC]\n[MISC] netbook_mode=true\n");
    EXPECT_EQ(mSettings.GetValue("", "orphan", SETTINGS_FILE_USER), nullptr);
}

TEST_F(SettingsTest, FailedSaveIsLogged)
{
    Logger logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(mFolder / "log.txt", "");
    sLogger = &logger;
    mSettings.SetValue("MISC", "x", "1", SETTINGS_FILE_USER);
    // The expected message shows the "APP:" prefix resolved to the test's folder. A non-fatal
    // EXPECT lets the test go on to clear sLogger even if this check fails.
    EXPECT_FALSE(mSettings.Save("APP:no/such/folder/settings.ini", SETTINGS_FILE_USER));
    sLogger = nullptr;
    // The message must carry the expanded path and the system's text for ENOENT, so the log tells
    // both where the save went and why it failed.
    EXPECT_NE(TempFolder::Read(mFolder / "log.txt")
                  .find("Could not write the settings file " + mFolder.Path() +
                        "/no/such/folder/settings.ini: No such file or directory"),
              std::string::npos)
        << TempFolder::Read(mFolder / "log.txt");
}
