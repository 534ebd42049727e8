#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/linux/localfilesystem.h"
#include "systemlib/vornfile.h"

#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <gtest/gtest.h>

using zipfixtures::Zip;

namespace
{
std::string Data(FileHandle* handle)
{
    return std::string(reinterpret_cast<const char*>(FileGetData(handle)), FileGetSize(handle));
}

std::string ReadWhole(const char* path, FileMode mode = FILE_MODE_BINARY)
{
    FileHandle* handle = FileOpen(path, mode);
    std::string out = FileGetStatus(handle) == FILE_STATUS_READY ? Data(handle) : "<" + std::to_string(FileGetStatus(handle)) + ">";
    FileClose(handle);
    return out;
}

class ZipFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeFileSystem();
        mSource = mTemp / "src";
        TempFolder::Write(mSource + "/scripts/main.lua", "print('main')\n");
        TempFolder::Write(mSource + "/scripts/deep/nested/mod.lua", std::string(5000, 'x') + "end");
        TempFolder::Write(mSource + "/Readme.txt", "mixed case");
        TempFolder::Write(mSource + "/README.txt", "upper case");
        TempFolder::Write(mSource + "/crlf.txt", "one\r\ntwo\r\n");
    }
    void TearDown() override { ShutdownFileSystem(); }

    ZipFileSystem* MountZip(const std::string& archive, bool atFront = true)
    {
        return static_cast<ZipFileSystem*>(RegisterFileSystem(new ZipFileSystem(), "DEV=" + archive, atFront));
    }

    TempFolder mTemp;
    std::string mSource;
};
} // namespace

TEST_F(ZipFileSystemTest, ServesStoredAndDeflatedEntriesByExactName)
{
    struct
    {
        const char* options;
        const char* name;
    } archives[] = {{"-r -0", "stored.zip"}, {"-r -9", "deflated.zip"}, {"-r", "default.zip"}};
    for (const auto& a : archives)
    {
        const std::string archive = mTemp / a.name;
        ASSERT_EQ(Zip(mSource, a.options, archive, "."), 0);
        ZipFileSystem* zip = MountZip(archive);
        ASSERT_NE(zip, nullptr) << a.name;
        EXPECT_EQ(ReadWhole("scripts/main.lua"), "print('main')\n") << a.name;
        EXPECT_EQ(ReadWhole("scripts/deep/nested/mod.lua"), std::string(5000, 'x') + "end") << a.name;
        EXPECT_EQ(ReadWhole("Readme.txt"), "mixed case") << a.name;
        EXPECT_EQ(ReadWhole("README.txt"), "upper case") << a.name;
        EXPECT_EQ(ReadWhole("readme.txt"), "<6>") << a.name;
        EXPECT_EQ(ReadWhole("main.lua"), "<6>") << a.name; // folders are part of the name
        // Whole-file reads keep CR LF in every mode and end with a NUL.
        FileHandle* text = FileOpen("crlf.txt", FILE_MODE_TEXT);
        EXPECT_EQ(Data(text), "one\r\ntwo\r\n");
        EXPECT_EQ(FileGetData(text)[FileGetSize(text)], '\0');
        FileClose(text);
        SetFileSystemActive(zip, false);
    }
}

TEST_F(ZipFileSystemTest, ADuplicatedNameServesTheFirstEntry)
{
    const std::string archive = mTemp / "dup.zip";
    ASSERT_EQ(zipfixtures::WriteDuplicateZip(archive, "twice.txt"), 0);
    ASSERT_NE(MountZip(archive), nullptr);
    EXPECT_EQ(ReadWhole("twice.txt"), "first");
}

TEST_F(ZipFileSystemTest, PackagesShadowTheDataFolderAndMissingEntriesFallThrough)
{
    const std::string data = mTemp / "data";
    TempFolder::Write(data + "/scripts/main.lua", "data folder");
    TempFolder::Write(data + "/only_in_data.txt", "data only");
    ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + data, false), nullptr);
    ASSERT_EQ(Zip(mSource, "-r", mTemp / "p.zip", "scripts"), 0);
    ZipFileSystem* zip = MountZip(mTemp / "p.zip");
    EXPECT_EQ(ReadWhole("scripts/main.lua"), "print('main')\n");
    EXPECT_EQ(ReadWhole("only_in_data.txt"), "data only");
    SetFileSystemActive(zip, false);
    EXPECT_EQ(ReadWhole("scripts/main.lua"), "data folder");
}

TEST_F(ZipFileSystemTest, StreamsReadInSequenceAndByLine)
{
    ASSERT_EQ(Zip(mSource, "-r -9", mTemp / "p.zip", "."), 0);
    ASSERT_NE(MountZip(mTemp / "p.zip"), nullptr);
    FileHandle* stream = FileOpenStream("crlf.txt", FILE_MODE_BINARY, HashedString("DEV"));
    ASSERT_EQ(FileGetStatus(stream), FILE_STATUS_READY);
    EXPECT_EQ(FileGetSize(stream), 10u);
    char line[4];
    EXPECT_STREQ(FileReadLine(stream, line, sizeof(line)), "one"); // room for three bytes
    EXPECT_STREQ(FileReadLine(stream, line, sizeof(line)), "\n");   // the CR was dropped
    char rest[16] = {};
    FileRead(stream, sizeof(rest), rest);
    EXPECT_EQ(FileGetBytesTransferred(stream), 5u);
    EXPECT_STREQ(rest, "two\r\n");
    EXPECT_EQ(FileGetPosition(stream), 10u);
    EXPECT_EQ(FileReadLine(stream, line, sizeof(line)), nullptr);
    FileClose(stream);

    // Stream handles are never shared with whole-file opens.
    FileHandle* small = FileOpenStream("Readme.txt", FILE_MODE_BINARY, HashedString("DEV"));
    char all[32];
    FileRead(small, sizeof(all), all);
    FileHandle* whole = FileOpen("Readme.txt", FILE_MODE_BINARY);
    EXPECT_NE(whole, small);
    EXPECT_EQ(Data(whole), "mixed case");
    FileClose(whole);
    FileClose(small);
}

TEST_F(ZipFileSystemTest, MountFailsWithoutAnArchive)
{
    TempFolder::Write(mTemp / "not.zip", "this is not a zip archive");
    struct
    {
        std::string mount;
    } cases[] = {{"DEV"}, {"DEV=" + mTemp / "missing.zip"}, {"DEV=" + mTemp / "not.zip"}};
    for (const auto& c : cases)
    {
        ZipFileSystem* zip = new ZipFileSystem();
        EXPECT_EQ(RegisterFileSystem(zip, c.mount, true), nullptr) << c.mount;
        delete zip;
    }
}

TEST_F(ZipFileSystemTest, ExistsNeverReportsAnEntry)
{
    ASSERT_EQ(Zip(mSource, "-r", mTemp / "p.zip", "."), 0);
    ASSERT_NE(MountZip(mTemp / "p.zip"), nullptr);
    std::string full = "unchanged";
    GetFullFilePath(full, "Readme.txt");
    EXPECT_EQ(full, "");
}

// Sizes the archive claims that cannot be true fail the read with status 7
// and let the next file system answer; nothing is allocated for them.
TEST_F(ZipFileSystemTest, LyingEntrySizesFailCleanly)
{
    const std::string data = mTemp / "data";
    TempFolder::Write(data + "/liar.txt", "honest copy");
    ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + data, false), nullptr);
    struct
    {
        unsigned long long claimed;
        int method;
    } cases[] = {
        {0xFFFFFFFEull, 0}, // stored: would wrap size + 1 in 32 bits
        {0x7FFFFFFFull, 8}, // deflated: far beyond what its bytes can hold
        {100000000ull, 8},
        {5000ull, 0},       // stored sizes must agree
        {40ull, 8},         // plausible but short: the read comes up short
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string archive = mTemp / ("liar" + std::to_string(n++) + ".zip");
        ASSERT_EQ(zipfixtures::WriteLyingZip(archive, "liar.txt", std::string(20, 'z'), c.claimed, c.method), 0);
        ZipFileSystem* zip = MountZip(archive);
        ASSERT_NE(zip, nullptr) << c.claimed;
        FileHandle probe;
        probe.Setup("liar.txt", FILE_MODE_BINARY);
        EXPECT_FALSE(zip->ReadWholeFile(probe)) << c.claimed;
        EXPECT_EQ(probe.GetStatus(), FILE_STATUS_FAILED) << c.claimed;
        EXPECT_EQ(ReadWhole("liar.txt"), "honest copy") << c.claimed;
        SetFileSystemActive(zip, false);
    }
}
