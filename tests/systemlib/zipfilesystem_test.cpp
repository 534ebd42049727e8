#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include "support/logcapture.h"
#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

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
    std::string out =
        FileGetStatus(handle) == FILE_STATUS_READY ? Data(handle) : "<" + std::to_string(FileGetStatus(handle)) + ">";
    FileClose(handle);
    return out;
}

// Reads a stream of the path in pieces until a request moves nothing; the
// bytes delivered, and the handle's status at the end.
std::string ReadStream(const char* path, uint32_t piece, FileStatus& status)
{
    FileHandle* stream = FileOpenStream(path, FILE_MODE_BINARY, HashedString("DEV"));
    std::string out;
    std::vector<char> buffer(piece);
    while (FileGetStatus(stream) == FILE_STATUS_READY)
    {
        FileRead(stream, piece, buffer.data());
        if (FileGetStatus(stream) != FILE_STATUS_READY || FileGetBytesTransferred(stream) == 0)
            break;
        out.append(buffer.data(), FileGetBytesTransferred(stream));
    }
    status = FileGetStatus(stream);
    FileClose(stream);
    return out;
}

// Reads a stream of the path line by line; the status at the end.
FileStatus ReadLines(const char* path, std::string& text)
{
    FileHandle* stream = FileOpenStream(path, FILE_MODE_BINARY, HashedString("DEV"));
    char line[64];
    while (FileGetStatus(stream) == FILE_STATUS_READY && FileReadLine(stream, line, sizeof(line)))
        text += line;
    const FileStatus status = FileGetStatus(stream);
    FileClose(stream);
    return status;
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

TEST_F(ZipFileSystemTest, ServesEntriesOfEveryKindOfArchiveByExactName)
{
    const std::string nested = std::string(5000, 'x') + "end";
    struct
    {
        const char* options;
        const char* name;
        bool zip64Offsets; // the directory gives local header offsets in zip64 fields
        bool direct;       // read from the mapped package, not through libzip
    } archives[] = {
        {"-r -0", "stored.zip", false, true},
        {"-r -9", "deflated.zip", false, true},
        {"-r", "default.zip", true, true},
        {"-r -fz", "zip64.zip", false, true},       // zip64 sizes in the local headers
        {"-r -fd", "descriptors.zip", false, true}, // sizes after the data
        {"-r -Z bzip2", "bzip2.zip", false, false}, // another method: libzip reads it
    };
    for (const auto& a : archives)
    {
        const std::string archive = mTemp / a.name;
        ASSERT_EQ(Zip(mSource, a.options, archive, "."), 0);
        if (a.zip64Offsets)
        {
            ASSERT_EQ(zipfixtures::MoveOffsetsToZip64(archive), 0);
        }
        ZipFileSystem* zip = MountZip(archive);
        ASSERT_NE(zip, nullptr) << a.name;
        EXPECT_EQ(zip->ReadsDirectly("scripts/deep/nested/mod.lua"), a.direct) << a.name;
        EXPECT_EQ(ReadWhole("scripts/main.lua"), "print('main')\n") << a.name;
        EXPECT_EQ(ReadWhole("scripts/deep/nested/mod.lua"), nested) << a.name;
        EXPECT_EQ(ReadWhole("Readme.txt"), "mixed case") << a.name;
        EXPECT_EQ(ReadWhole("README.txt"), "upper case") << a.name;
        EXPECT_EQ(ReadWhole("readme.txt"), "<6>") << a.name;
        EXPECT_EQ(ReadWhole("main.lua"), "<6>") << a.name; // folders are part of the name
        FileStatus status;
        EXPECT_EQ(ReadStream("scripts/deep/nested/mod.lua", 999, status), nested) << a.name;
        EXPECT_EQ(status, FILE_STATUS_READY) << a.name;
        // Whole-file reads keep CR LF in every mode and end with a NUL.
        FileHandle* text = FileOpen("crlf.txt", FILE_MODE_TEXT);
        EXPECT_EQ(Data(text), "one\r\ntwo\r\n");
        EXPECT_EQ(FileGetData(text)[FileGetSize(text)], '\0');
        FileClose(text);
        SetFileSystemActive(zip, false);
    }
}

// Damage the directory does not show: the data must agree with the entry's
// size, end where its deflate stream ends, and match its CRC-32, or no read of
// it succeeds, whole or streamed, and the log says which entry of which package.
TEST_F(ZipFileSystemTest, DamagedEntriesFailEveryKindOfRead)
{
    LogCapture log;
    std::string script;
    for (int i = 0; i < 400; ++i)
        script += "print(" + std::to_string(i * 7919 % 1000) + ")\n";
    TempFolder::Write(mSource + "/scripts/big.lua", script);
    for (const char* options : {"-r -0", "-r -9"})
    {
        const std::string good = mTemp / "good.zip";
        std::remove(good.c_str());
        ASSERT_EQ(Zip(mSource, options, good, "scripts"), 0);
        for (const char* kind : {"flip", "shift", "garbage"})
        {
            const std::string archive = mTemp / (std::string(kind) + options + ".zip");
            ASSERT_EQ(zipfixtures::DamageZip(good, archive, "scripts/big.lua", kind), 0);
            ZipFileSystem* zip = MountZip(archive);
            ASSERT_NE(zip, nullptr);
            const std::string where = std::string(kind) + " " + options;

            EXPECT_EQ(ReadWhole("scripts/big.lua"), "<7>") << where;
            FileStatus status;
            const std::string streamed = ReadStream("scripts/big.lua", 1000, status);
            EXPECT_EQ(status, FILE_STATUS_FAILED) << where;
            EXPECT_LT(streamed.size(), script.size()) << where;
            std::string lines;
            EXPECT_EQ(ReadLines("scripts/big.lua", lines), FILE_STATUS_FAILED) << where;
            EXPECT_LT(lines.size(), script.size()) << where;
            EXPECT_NE(log.Text().find("\"scripts/big.lua\" in \"" + archive + "\" cannot be read: "), std::string::npos)
                << where;
            // The entry beside it is whole, also as a stream on the record
            // the damaged stream left; the damaged one fails again.
            EXPECT_EQ(ReadWhole("scripts/main.lua"), "print('main')\n") << where;
            EXPECT_EQ(ReadStream("scripts/main.lua", 5, status), "print('main')\n") << where;
            EXPECT_EQ(status, FILE_STATUS_READY) << where;
            EXPECT_EQ(ReadWhole("scripts/big.lua"), "<7>") << where;
            SetFileSystemActive(zip, false);
        }
    }
}

// Handle records keep the buffer of their last whole read for the next one:
// what a longer file left in it never shows through a shorter one.
TEST_F(ZipFileSystemTest, AReadAfterALongerOneSeesOnlyItsOwnBytes)
{
    const std::string data = mTemp / "data";
    TempFolder::Write(data + "/lines.txt", "a\r\nb\r\n");
    ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + data, false), nullptr);
    TempFolder::Write(mSource + "/short.txt", "abc");
    ASSERT_EQ(Zip(mSource, "-r -9", mTemp / "p.zip", "."), 0);
    ASSERT_NE(MountZip(mTemp / "p.zip"), nullptr);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(ReadWhole("scripts/deep/nested/mod.lua"), std::string(5000, 'x') + "end");
        FileHandle* text = FileOpen("lines.txt", FILE_MODE_TEXT);
        ASSERT_EQ(FileGetStatus(text), FILE_STATUS_READY);
        EXPECT_EQ(Data(text), "a\nb\n");
        EXPECT_EQ(FileGetData(text)[4], 0);
        FileClose(text);
        EXPECT_EQ(ReadWhole("scripts/deep/nested/mod.lua"), std::string(5000, 'x') + "end");
        FileHandle* shorter = FileOpen("short.txt", FILE_MODE_BINARY);
        EXPECT_EQ(Data(shorter), "abc");
        EXPECT_EQ(FileGetData(shorter)[3], 0);
        FileClose(shorter);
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
    EXPECT_STREQ(FileReadLine(stream, line, sizeof(line)), "\n");  // the CR was dropped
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
// and let the next file system answer; nothing is allocated for them, and a
// stream open judges them as a whole-file read does. Sizes that could be true
// but are not fail every read, and a stream never delivers more than the
// entry claims.
TEST_F(ZipFileSystemTest, LyingEntrySizesFailCleanly)
{
    const std::string data = mTemp / "data";
    TempFolder::Write(data + "/liar.txt", "honest copy");
    FileSystem* folder = RegisterFileSystem(new LocalFileSystem(), "DEV=" + data, false);
    ASSERT_NE(folder, nullptr);
    const std::string content(20, 'z');
    struct
    {
        unsigned long long claimed;
        int method;
        bool plausible;
    } cases[] = {
        {0xFFFFFFFEull, 0, false},                      // stored: would wrap size + 1 in 32 bits
        {0x7FFFFFFFull, 8, false},                      // deflated: far beyond what its bytes can hold
        {100000000ull, 8, false},  {5000ull, 0, false}, // stored sizes must agree
        {40ull, 8, true},                               // the data ends before the claimed size
        {19ull, 8, true},                               // the data holds more than the claimed size
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string archive = mTemp / ("liar" + std::to_string(n++) + ".zip");
        ASSERT_EQ(zipfixtures::WriteLyingZip(archive, "liar.txt", content, c.claimed, c.method), 0);
        ZipFileSystem* zip = MountZip(archive);
        ASSERT_NE(zip, nullptr) << c.claimed;
        FileHandle probe;
        probe.Setup("liar.txt", FILE_MODE_BINARY);
        EXPECT_FALSE(zip->ReadWholeFile(probe)) << c.claimed;
        EXPECT_EQ(probe.GetStatus(), FILE_STATUS_FAILED) << c.claimed;
        EXPECT_EQ(ReadWhole("liar.txt"), "honest copy") << c.claimed;
        FileStatus status;
        const std::string streamed = ReadStream("liar.txt", 7, status);
        if (c.plausible)
        {
            EXPECT_EQ(status, FILE_STATUS_FAILED) << c.claimed;
            EXPECT_LT(streamed.size(), std::min<size_t>(c.claimed, content.size())) << c.claimed;
        }
        else
        {
            EXPECT_EQ(streamed, "honest copy") << c.claimed;
            // Alone, the package refuses the stream, and says it is an input error.
            SetFileSystemActive(folder, false);
            FileHandle* refused = FileOpenStream("liar.txt", FILE_MODE_BINARY, HashedString("DEV"));
            EXPECT_EQ(FileGetStatus(refused), FILE_STATUS_NOT_FOUND) << c.claimed;
            EXPECT_EQ(errno, EIO) << c.claimed;
            FileClose(refused);
            SetFileSystemActive(folder, true);
        }
        SetFileSystemActive(zip, false);
    }
}

// Reader threads each inflate with their own stream; open streams keep
// theirs while other threads read whole files between their requests.
TEST_F(ZipFileSystemTest, ThreadsReadEntriesTogether)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i)
    {
        std::string text;
        for (int line = 0; line < 300; ++line)
            text += std::to_string(i) + ":" + std::to_string(line * 31 % 97) + "\n";
        contents.push_back(text);
        TempFolder::Write(mSource + "/t/" + std::to_string(i) + ".txt", text);
    }
    ASSERT_EQ(Zip(mSource, "-r -9", mTemp / "p.zip", "t"), 0);
    ASSERT_NE(MountZip(mTemp / "p.zip"), nullptr);
    auto work = [&](int id) {
        for (int round = 0; round < 40; ++round)
        {
            const int streamed = (id + round) % 8;
            const std::string streamPath = "t/" + std::to_string(streamed) + ".txt";
            FileHandle* stream = FileOpenStream(streamPath.c_str(), FILE_MODE_BINARY, HashedString("DEV"));
            std::string got;
            char piece[333];
            for (int whole = 0; FileGetStatus(stream) == FILE_STATUS_READY; ++whole)
            {
                FileRead(stream, sizeof(piece), piece);
                if (FileGetBytesTransferred(stream) == 0)
                    break;
                got.append(piece, FileGetBytesTransferred(stream));
                const int other = (whole + id) % 8;
                EXPECT_EQ(ReadWhole(("t/" + std::to_string(other) + ".txt").c_str()), contents[other]);
            }
            EXPECT_EQ(FileGetStatus(stream), FILE_STATUS_READY);
            EXPECT_EQ(got, contents[streamed]);
            FileClose(stream);
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(work, id);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(GetOpenHandleCount(), 0u);
}
