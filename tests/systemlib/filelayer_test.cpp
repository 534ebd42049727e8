/*
 * Exercises the file layer from mounting to shutdown against real folders and zip archives. File
 * systems are registered under a name such as DEV and searched from the front. Whole-file opens
 * load the data and share one counted handle for the same path and mode, while stream opens name
 * the file system they want, follow redirects and keep a position. A failed open still gives a
 * handle, which carries a status and has to be closed. The tests also watch the number of open
 * handles, errno and the log, and two of them run opens from several threads.
 */
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/vornfile.h"

#include "systemlib/logger.h"

#include "support/permissions.h"
#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Takes the length from the handle and not from a terminator, so binary content is compared whole.
// The handle must still be open.
std::string Data(FileHandle* handle)
{
    return std::string(reinterpret_cast<const char*>(FileGetData(handle)), FileGetSize(handle));
}

// Starts the file system with an empty data folder but mounts nothing, so each test decides
// whether, when and in what order to mount.
class FileLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeFileSystem();
        mData = mTemp / "data";
        std::filesystem::create_directories(mData);
    }
    void TearDown() override { ShutdownFileSystem(); }

    FileSystem* MountData(bool atFront = false)
    {
        // The text before "=" is the name that stream opens ask for, and the text after it is the
        // folder to mount.
        return RegisterFileSystem(new LocalFileSystem(), "DEV=" + mData, atFront);
    }
    void WriteData(const std::string& name, const std::string& text) { TempFolder::Write(mData + "/" + name, text); }

    TempFolder mTemp;
    std::string mData;
};
} // namespace

TEST_F(FileLayerTest, SharesAWholeFileOpenOfTheSamePathAndMode)
{
    MountData();
    WriteData("scripts/a.lua", "print(1)");
    FileHandle* first = FileOpen("scripts/a.lua", FILE_MODE_BINARY);
    FileHandle* second = FileOpen("scripts/a.lua", FILE_MODE_BINARY);
    ASSERT_EQ(FileGetStatus(first), FILE_STATUS_READY);
    // The same path and mode give the very same handle with a second reference on it. The text
    // open gets one of its own, because its data can differ from the bytes on disk.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mNumRefs, 2u);
    FileHandle* text = FileOpen("scripts/a.lua", FILE_MODE_TEXT);
    EXPECT_NE(text, first);
    EXPECT_EQ(FileClose(text), 0);
    // FileClose answers the number of references left, so the shared handle goes from 1 to 0 and
    // is freed only by the last close.
    EXPECT_EQ(FileClose(second), 1);
    EXPECT_EQ(FileClose(first), 0);
    EXPECT_EQ(GetOpenHandleCount(), 0u);
}

TEST_F(FileLayerTest, PathsWithTheSameHashDoNotShareData)
{
    // These two names have the same 32-bit hash.
    const char* one = "scripts/m0023805.lua";
    const char* other = "scripts/m12900080.lua";
    // If the hash function changes, the names no longer collide and the checks below prove
    // nothing, so the collision itself is asserted first.
    ASSERT_EQ(StringHash(one), StringHash(other));
    MountData();
    WriteData(one, "one");
    WriteData(other, "other");
    FileHandle* a = FileOpen(one, FILE_MODE_BINARY);
    FileHandle* b = FileOpen(other, FILE_MODE_BINARY);
    EXPECT_NE(a, b);
    EXPECT_EQ(Data(a), "one");
    EXPECT_EQ(Data(b), "other");
    // Each is still found again in the table and closes cleanly.
    FileHandle* again = FileOpen(other, FILE_MODE_BINARY);
    // Two records with one hash are told apart by their paths, and the second one gains a
    // reference instead of being loaded again.
    EXPECT_EQ(again, b);
    EXPECT_EQ(FileClose(again), 1);
    EXPECT_EQ(FileClose(a), 0);
    EXPECT_EQ(FileClose(b), 0);
}

// Path hashes fold letter case, lookups do not: a loaded file is shared only
// with an open of exactly its path, from a folder and from a package alike.
TEST_F(FileLayerTest, SharingIsExactCaseInFoldersAndPackages)
{
    WriteData("Dir/A.txt", "upper");
    WriteData("Dir/a.txt", "lower");
    WriteData("Dir/B.txt", "only upper");
    FileSystem* folder = MountData();
    ASSERT_EQ(zipfixtures::Zip(mData, "-r", mTemp / "p.zip", "Dir"), 0);
    // The slash binds tighter than the plus, so the path is joined first and "DEV=" is put before
    // the result.
    FileSystem* package = RegisterFileSystem(new ZipFileSystem(), "DEV=" + mTemp / "p.zip", true);
    ASSERT_NE(package, nullptr);
    for (FileSystem* source : {folder, package})
    {
        // Just one of the two sources is active in each round, so a file missing from it cannot be
        // answered by the other.
        SetFileSystemActive(folder, source == folder);
        SetFileSystemActive(package, source == package);
        FileHandle* upper = FileOpen("Dir/A.txt", FILE_MODE_BINARY);
        FileHandle* lower = FileOpen("Dir/a.txt", FILE_MODE_BINARY);
        FileHandle* b = FileOpen("Dir/B.txt", FILE_MODE_BINARY);
        // B.txt is open at this moment and its path has the same hash, so a comparison by hash
        // alone would hand out its data here.
        FileHandle* wrongCase = FileOpen("Dir/b.txt", FILE_MODE_BINARY);
        EXPECT_NE(lower, upper);
        EXPECT_EQ(Data(upper), "upper");
        EXPECT_EQ(Data(lower), "lower");
        EXPECT_EQ(Data(b), "only upper");
        EXPECT_NE(wrongCase, b);
        EXPECT_EQ(FileGetStatus(wrongCase), FILE_STATUS_NOT_FOUND);
        // A close that answers 0 shows that no two of the four opens shared a handle.
        for (FileHandle* handle : {upper, lower, b, wrongCase})
            EXPECT_EQ(FileClose(handle), 0);
    }
}

// More handles open at once than a pool block holds, each with its own file.
TEST_F(FileLayerTest, HandlesBeyondOnePoolBlockStayDistinct)
{
    MountData();
    std::vector<FileHandle*> handles;
    for (int i = 0; i < 300; ++i)
    {
        WriteData("many/" + std::to_string(i), std::to_string(i * i));
        handles.push_back(FileOpen(("many/" + std::to_string(i)).c_str(), FILE_MODE_BINARY));
    }
    // Checked only when all 300 are open, so a record handed out twice would show the content of a
    // later file. The squares differ for every index.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(Data(handles[i]), std::to_string(i * i));
    for (FileHandle* handle : handles)
        EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(GetOpenHandleCount(), 0u);
}

// A record keeps a small buffer for its next read: the zero-filled kind is
// zero again however the last read left it, and a large one is not kept.
TEST(FileHandleData, AKeptBufferIsZeroedWhenAskedAndLargeOnesAreFreed)
{
    FileHandle handle;
    // Fills the buffer with a non-zero pattern, so that leftovers would be visible. The next
    // request, 200 bytes, fits into the 300 already reserved and can therefore meet the used
    // buffer.
    memset(handle.ReserveData(300), 0xAB, 300);
    handle.FreeData();
    const uint8_t* zeroed = handle.AllocateData(200);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 200, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(handle.mOwnsData);
    handle.Reset();
    EXPECT_EQ(handle.mData, nullptr);
    EXPECT_FALSE(handle.mOwnsData);
    // One byte past the limit is the smallest size that must not be kept.
    memset(handle.ReserveData(FileHandle::kKeptRoom + 1), 0xCD, FileHandle::kKeptRoom + 1);
    handle.FreeData();
    EXPECT_LE(handle.mSpareRoom, FileHandle::kKeptRoom);
}

TEST_F(FileLayerTest, FolderLookupIsExactCase)
{
    MountData();
    WriteData("Data/Sprite.tex", "tex");
    // The file differs from this name only in its capitals, and the failed lookup must hold even
    // on the folder that contains it.
    FileHandle* wrong = FileOpen("data/sprite.tex", FILE_MODE_BINARY);
    EXPECT_EQ(FileGetStatus(wrong), FILE_STATUS_NOT_FOUND);
    EXPECT_EQ(FileClose(wrong), 0);
    FileHandle* right = FileOpen("Data\\Sprite.tex", FILE_MODE_BINARY); // backslashes are separators
    EXPECT_EQ(FileGetStatus(right), FILE_STATUS_READY);
    EXPECT_EQ(Data(right), "tex");
    FileClose(right);
}

TEST_F(FileLayerTest, TextModeDropsTheCrOfEachCrLfAndEndsWithNul)
{
    MountData();
    // Only a carriage return directly before a line feed is dropped. A lone one stays, also at the
    // very end of the file, and an empty file is still ready and not missing.
    struct
    {
        const char* content;
        const char* text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"no carriage returns", "no carriage returns"},
        {"lone\rcr\r", "lone\rcr\r"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        WriteData("t.txt", c.content);
        FileHandle* text = FileOpen("t.txt", FILE_MODE_TEXT);
        ASSERT_EQ(FileGetStatus(text), FILE_STATUS_READY);
        EXPECT_EQ(Data(text), c.text);
        // The terminator lies just past the counted size, so the text can be used as a C string
        // while the size remains the length of the text.
        EXPECT_EQ(FileGetData(text)[FileGetSize(text)], '\0');
        // Opened while the text version is still open, so this also shows that the conversion does
        // not reach the binary data.
        FileHandle* binary = FileOpen("t.txt", FILE_MODE_BINARY);
        EXPECT_EQ(Data(binary), c.content);
        FileClose(text);
        FileClose(binary);
    }
}

TEST_F(FileLayerTest, NullHandlesAndMissingFiles)
{
    MountData();
    EXPECT_EQ(FileGetStatus(nullptr), FILE_STATUS_NULL_HANDLE);
    // A null handle answers -1, which keeps it apart from 0, the answer for a last reference given
    // up.
    EXPECT_EQ(FileClose(nullptr), -1);
    EXPECT_EQ(FileGetPosition(nullptr), 0u);
    FileHandle* missing = FileOpen("nothing.here", FILE_MODE_BINARY);
    EXPECT_EQ(FileGetStatus(missing), FILE_STATUS_NOT_FOUND);
    char buffer[8];
    FileRead(missing, sizeof(buffer), buffer); // nothing to read from, no crash
    EXPECT_EQ(FileGetBytesTransferred(missing), 0u);
    // The missing file is not counted as an open handle, yet it has to be closed like the others.
    EXPECT_EQ(GetOpenHandleCount(), 0u);
    EXPECT_EQ(FileClose(missing), 0);
}

TEST_F(FileLayerTest, AFailedRequestOnAMissingStreamStillClosesWhileOthersAreOpen)
{
    MountData();
    WriteData("present.txt", "here");
    FileHandle* present = FileOpen("present.txt", FILE_MODE_BINARY);
    ASSERT_EQ(FileGetStatus(present), FILE_STATUS_READY);
    // Both opens ask for MEM, where nothing is mounted. The first path exists nowhere, and the
    // second is a file that is open through DEV at the same time and must not be mixed up with it.
    for (const char* path : {"absent.bin", "present.txt"})
    {
        FileHandle* missing = FileOpenStream(path, FILE_MODE_BINARY, HashedString("MEM"));
        ASSERT_EQ(FileGetStatus(missing), FILE_STATUS_NOT_FOUND);
        char buffer[8];
        FileRead(missing, sizeof(buffer), buffer);
        // The read turns the status from not found into failed, and the close has to cope with
        // both.
        EXPECT_EQ(FileGetStatus(missing), FILE_STATUS_FAILED);
        EXPECT_EQ(FileClose(missing), 0);
        // The one handle left is present.txt, so closing the missing stream has neither leaked a
        // handle nor released the wrong one.
        EXPECT_EQ(GetOpenHandleCount(), 1u);
    }
    EXPECT_EQ(FileClose(present), 0);
    EXPECT_EQ(GetOpenHandleCount(), 0u);
}

TEST_F(FileLayerTest, StreamsReadAndWriteByPositionAndByLine)
{
    MountData();
    FileHandle* out = FileOpenWriteStream("out.txt", FILE_MODE_BINARY, HashedString("DEV"));
    ASSERT_EQ(FileGetStatus(out), FILE_STATUS_READY);
    FileWrite(out, 6, "line1\n");
    FileWrite(out, 7, "line2\r\n");
    // The position counts the bytes written, 6 + 7 = 13.
    EXPECT_EQ(FileGetPosition(out), 13u);
    FileClose(out);

    FileHandle* in = FileOpenStream("out.txt", FILE_MODE_TEXT, HashedString("DEV"));
    ASSERT_EQ(FileGetStatus(in), FILE_STATUS_READY);
    // The size of a text stream is that of the raw file, so the carriage return counts here
    // although reading by line drops it.
    EXPECT_EQ(FileGetSize(in), 13u);
    char line[32];
    EXPECT_STREQ(FileReadLine(in, line, sizeof(line)), "line1\n");
    EXPECT_STREQ(FileReadLine(in, line, sizeof(line)), "line2\n");
    // The bytes taken from the file are counted, 7 with the carriage return, while the line handed
    // back has 6 characters.
    EXPECT_EQ(FileGetBytesTransferred(in), 7u);
    EXPECT_EQ(FileReadLine(in, line, sizeof(line)), nullptr);

    // Four zeroed bytes for a read of three, so the result is a terminated string. Reading from
    // position 2 of "line1" gives "ne1" and ends at position 5.
    char bytes[4] = {};
    FileSetPosition(in, 2);
    FileRead(in, 3, bytes);
    EXPECT_EQ(FileGetStatus(in), FILE_STATUS_READY);
    EXPECT_EQ(FileGetBytesTransferred(in), 3u);
    EXPECT_STREQ(bytes, "ne1");
    EXPECT_EQ(FileGetPosition(in), 5u);
    FileClose(in);
}

TEST_F(FileLayerTest, RedirectsApplyToStreamOpensOnly)
{
    MountData();
    WriteData("sound/a.fsb", "original");
    WriteData("sound/b.fsb", "replacement");
    AddPathRedirect("sound/a.fsb", "sound/other.fsb");
    AddPathRedirect("sound/a.fsb", "sound/b.fsb"); // a later call replaces the first
    FileHandle* stream = FileOpenStream("sound/a.fsb", FILE_MODE_BINARY, HashedString("DEV"));
    // The handle reports the path that was really opened, not the one asked for.
    EXPECT_STREQ(FileGetPath(stream), "sound/b.fsb");
    EXPECT_EQ(FileGetSize(stream), 11u);
    FileClose(stream);
    // A whole-file open of the same path ignores the redirect and gets the original content.
    FileHandle* whole = FileOpen("sound/a.fsb", FILE_MODE_BINARY);
    EXPECT_EQ(Data(whole), "original");
    FileClose(whole);
    // The match is exact.
    FileHandle* cased = FileOpenStream("sound/A.fsb", FILE_MODE_BINARY, HashedString("DEV"));
    EXPECT_EQ(FileGetStatus(cased), FILE_STATUS_NOT_FOUND);
    FileClose(cased);

    // Writing follows redirects too, so the text ends up under the new name.
    AddPathRedirect("save.txt", "redirected.txt");
    FileHandle* out = FileOpenWriteStream("save.txt", FILE_MODE_BINARY, HashedString("DEV"));
    FileWrite(out, 2, "ok");
    FileClose(out);
    EXPECT_EQ(TempFolder::Read(mData + "/redirected.txt"), "ok");
}

TEST_F(FileLayerTest, StreamOpensKeepToTheRuleOfTheirOperationOnThePathTheyOpen)
{
    MountData();
    WriteData("sound/here.txt", "here");
    std::filesystem::create_directories(mTemp / "bin");
    TempFolder::Write(mTemp / "bin/beside.txt", "beside");
    // Reading may reach a neighbour of the data folder, one level up, while writing must stay
    // inside it. "sound/../../bin/beside.txt" comes down to "../bin/beside.txt" and may be read,
    // but "../../x" climbs two levels and may not. Absolute paths and drive letters are refused.
    // The rule is applied to the path after the redirect.
    struct Case
    {
        const char* path;
        const char* redirect; // null: none
        bool write;
        bool opens;
    } cases[] = {
        // A redirect judged for reading never carries a write beside the data folder.
        {"sound/x.txt", "../bin/x", true, false},
        {"sound/r.txt", "../bin/beside.txt", false, true},
        {"sound/far.txt", "../../x", false, false},
        {"sound/abs.txt", "/etc/hostname", false, false},
        {"sound/w.txt", "sound/y.txt", true, true},
        // Without a redirect the same rule holds.
        {"../bin/direct", nullptr, true, false},
        {"sound/../../bin/beside.txt", nullptr, false, true},
        {"c:/x", nullptr, false, false},
        {"sound/here.txt", nullptr, false, true},
    };
    for (const Case& c : cases)
    {
        if (c.redirect)
            AddPathRedirect(c.path, c.redirect);
        // errno is cleared before the open and copied straight after it, because later calls may
        // change it.
        errno = 0;
        FileHandle* handle = c.write ? FileOpenWriteStream(c.path, FILE_MODE_BINARY, HashedString("DEV"))
                                     : FileOpenStream(c.path, FILE_MODE_BINARY, HashedString("DEV"));
        const int error = errno;
        EXPECT_EQ(FileGetStatus(handle) == FILE_STATUS_READY, c.opens) << c.path;
        if (!c.opens)
        {
            // A file that is merely absent would give ENOENT, so EACCES shows that the path was
            // refused by the rule and not just looked up in vain.
            EXPECT_EQ(error, EACCES) << c.path;
        }
        FileClose(handle);
    }
    // A refused write must not leave even an empty file behind, while the permitted one must have
    // created its redirected target.
    EXPECT_FALSE(std::filesystem::exists(mTemp / "bin/x"));
    EXPECT_FALSE(std::filesystem::exists(mTemp / "bin/direct"));
    EXPECT_TRUE(std::filesystem::exists(mData + "/sound/y.txt"));
}

TEST_F(FileLayerTest, AFailedStreamOpenTellsItsCauseInErrno)
{
    MountData();
    WriteData("locked.txt", "x");
    WriteData("readonly.txt", "x");
    std::filesystem::create_directories(mData + "/folder");
    std::filesystem::permissions(mData + "/locked.txt", std::filesystem::perms::none);
    std::filesystem::permissions(mData + "/readonly.txt", std::filesystem::perms::owner_read);
    TempFolder::Write(mTemp / "front/packaged.txt", "x");
    std::filesystem::permissions(mTemp / "front/packaged.txt", std::filesystem::perms::none);
    // Permission bits do not hold back a privileged user, so this object has to stay alive for all
    // the opens below.
    NoPermissionBypass asUser;
    // Gives the errno of one failed open. It is saved before the status check and the close,
    // either of which could overwrite it.
    auto causeOf = [](const char* path, bool write) {
        errno = 0;
        FileHandle* handle = write ? FileOpenWriteStream(path, FILE_MODE_BINARY, HashedString("DEV"))
                                   : FileOpenStream(path, FILE_MODE_BINARY, HashedString("DEV"));
        const int error = errno;
        EXPECT_EQ(FileGetStatus(handle), FILE_STATUS_NOT_FOUND) << path;
        FileClose(handle);
        return error;
    };
    EXPECT_EQ(causeOf("missing.txt", false), ENOENT);
    EXPECT_EQ(causeOf("locked.txt", false), EACCES);
    EXPECT_EQ(causeOf("readonly.txt", true), EACCES);
    // A write does not create the folder it needs, so a missing parent is reported like a missing
    // file.
    EXPECT_EQ(causeOf("none/new.txt", true), ENOENT);
    // The folder exists, so the error says that it is not a file and not that it is absent.
    EXPECT_EQ(causeOf("folder", true), EISDIR);
    // A folder package in front that cannot read its copy: that, not the
    // data folder's lack of one, is why the open failed.
    ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), "DEV=" + mTemp / "front", true), nullptr);
    EXPECT_EQ(causeOf("packaged.txt", false), EACCES);
}

TEST_F(FileLayerTest, StreamOpensOnlyTryFileSystemsOfThatName)
{
    MountData();
    WriteData("a.txt", "a");
    // MEM is a known name with nothing mounted under it, so the open fails quietly even though DEV
    // has the file.
    FileHandle* mem = FileOpenStream("a.txt", FILE_MODE_BINARY, HashedString("MEM"));
    EXPECT_EQ(FileGetStatus(mem), FILE_STATUS_NOT_FOUND);
    FileClose(mem);
}

TEST_F(FileLayerTest, WritesGoToTheFirstFileSystemThatCanWrite)
{
    MountData();
    const std::string package = mTemp / "p.zip";
    TempFolder::Write(mTemp / "src/x.txt", "x");
    ASSERT_EQ(zipfixtures::Zip(mTemp / "src", "", package, "x.txt"), 0);
    ASSERT_NE(RegisterFileSystem(new ZipFileSystem(), "DEV=" + package, true), nullptr);
    // The zip package stands in front but cannot be written to, so the open has to go on to the
    // data folder behind it.
    FileHandle* out = FileOpenWriteStream("written.txt", FILE_MODE_BINARY, HashedString("DEV"));
    ASSERT_EQ(FileGetStatus(out), FILE_STATUS_READY);
    FileWrite(out, 3, "abc");
    FileClose(out);
    EXPECT_EQ(TempFolder::Read(mData + "/written.txt"), "abc");
}

TEST_F(FileLayerTest, ActiveFlagsAndFullPaths)
{
    FileSystem* data = MountData();
    WriteData("f.txt", "f");
    std::string full;
    GetFullFilePath(full, "f.txt");
    EXPECT_EQ(full, mData + "/f.txt");
    GetFullFilePath(full, "missing.txt");
    // The string still held the path from the call before, so a failed lookup has to clear it.
    EXPECT_EQ(full, "");

    // An inactive file system stays mounted but is passed over by opens, and can be switched on
    // again without registering it anew.
    SetFileSystemActive(data, false);
    EXPECT_FALSE(IsFileSystemActive(data));
    FileHandle* skipped = FileOpen("f.txt", FILE_MODE_BINARY);
    EXPECT_EQ(FileGetStatus(skipped), FILE_STATUS_NOT_FOUND);
    FileClose(skipped);
    SetFileSystemActive(data, true);
    EXPECT_TRUE(IsFileSystemActive(data));

    LocalFileSystem stray;
    SetFileSystemActive(&stray, true); // not mounted: left alone
    EXPECT_FALSE(IsFileSystemActive(&stray));
    EXPECT_FALSE(stray.IsActive());
}

TEST_F(FileLayerTest, MountingAMissingFolderFails)
{
    LocalFileSystem* missing = new LocalFileSystem();
    EXPECT_EQ(RegisterFileSystem(missing, "DEV=" + mTemp / "absent", true), nullptr);
    // A failed registration leaves the object with the caller, so it is deleted here; after a
    // successful one the file layer keeps it.
    delete missing;
    // Something exists at this path, so the refusal shows that a folder is required and not just
    // any entry.
    TempFolder::Write(mTemp / "file.psarc", "not a folder");
    LocalFileSystem* file = new LocalFileSystem();
    EXPECT_EQ(RegisterFileSystem(file, "DEV=" + mTemp / "file.psarc", true), nullptr);
    delete file;
}

TEST_F(FileLayerTest, WorkingFolderMountReadsRelativePaths)
{
    const auto previous = std::filesystem::current_path();
    // A mount named "DEV" without "=" and a path reads relative to the working folder, so that has
    // to be the data folder first. The setting belongs to the whole process and is put back at the
    // end, before the temporary folder goes away.
    std::filesystem::current_path(mData);
    RegisterFileSystem(new LocalFileSystem(), "DEV", false);
    WriteData("rel.txt", "relative");
    FileHandle* handle = FileOpen("rel.txt", FILE_MODE_BINARY);
    EXPECT_EQ(Data(handle), "relative");
    FileClose(handle);
    std::filesystem::current_path(previous);
}

TEST_F(FileLayerTest, ShuttingDownClosesWhatWasLeftOpenAndSaysSo)
{
    Logger logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(mTemp / "log.txt", "");
    sLogger = &logger;
    MountData();
    WriteData("open.txt", "x");
    // The handle is dropped on purpose. Together with the stream below it makes the two that
    // shutdown has to close and report.
    FileOpen("open.txt", FILE_MODE_BINARY);
    FileHandle* out = FileOpenWriteStream("out.txt", FILE_MODE_BINARY, HashedString("DEV"));
    FileWrite(out, 4, "kept");
    ShutdownFileSystem();
    // The logger is a local object and the teardown shuts the file system down once more after it
    // is gone, so the global pointer must be cleared first.
    sLogger = nullptr;
    EXPECT_NE(TempFolder::Read(mTemp / "log.txt").find("ShutdownFileSystem: closed 2 file handles left open"),
              std::string::npos);
    // The stream was closed, so what it buffered is on the disk.
    EXPECT_EQ(TempFolder::Read(mData + "/out.txt"), "kept");
}

using FileLayerDeathTest = FileLayerTest;

// googletest runs suites whose names end in DeathTest before the others, which is what the second
// name for the fixture gives.
TEST_F(FileLayerDeathTest, StreamOpensOnAnUnknownFileSystemNameStop)
{
    // The threadsafe style starts the test program afresh for the child instead of continuing from
    // a plain fork, which matters in a program that also starts threads. The name NET stops the
    // process, whereas the known but unmounted MEM only fails the open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FileOpenStream("a", FILE_MODE_BINARY, HashedString("NET")), "fsName");
}

// Redirects are added on one thread while another opens streams through them.
TEST_F(FileLayerTest, FileLayerThreadsAddRedirectsWhileStreamsOpen)
{
    MountData();
    WriteData("target.txt", "target");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The 2000 calls use 50 names, so the first 50 add redirects and the rest replace existing
        // ones while the other thread looks them up.
        for (int i = 0; i < 2000; ++i)
            AddPathRedirect("from" + std::to_string(i % 50) + ".txt", "target.txt");
        done = true;
    });
    // Goes on until the writer has finished, but for at least 200 rounds, so that a fast writer
    // does not leave the reader with nothing to do.
    for (int i = 0; !done || i < 200; ++i)
    {
        FileHandle* handle =
            FileOpenStream(("from" + std::to_string(i % 50) + ".txt").c_str(), FILE_MODE_BINARY, HashedString("DEV"));
        const FileStatus status = FileGetStatus(handle);
        // No file is called from0.txt or the like, so an open before its redirect exists is not
        // found and a later one reaches target.txt. Both are right while the writer runs.
        EXPECT_TRUE(status == FILE_STATUS_READY || status == FILE_STATUS_NOT_FOUND);
        FileClose(handle);
    }
    writer.join();
    // After the join all 50 redirects are in place, so from here on only a ready stream is
    // accepted.
    for (int i = 0; i < 50; ++i)
    {
        FileHandle* handle =
            FileOpenStream(("from" + std::to_string(i) + ".txt").c_str(), FILE_MODE_BINARY, HashedString("DEV"));
        EXPECT_EQ(FileGetStatus(handle), FILE_STATUS_READY) << i;
        FileClose(handle);
    }
}

// Whole-file opens of shared and separate files from two threads.
TEST_F(FileLayerTest, FileLayerThreadsOpenAndCloseTogether)
{
    MountData();
    WriteData("shared.txt", "shared");
    // Both threads open and close the same path, so the handle is sometimes shared and sometimes
    // loaded again just after the other thread has freed it. The size of 6 is that of "shared" and
    // would show a handle given out before it is filled.
    auto work = [] {
        for (int i = 0; i < 500; ++i)
        {
            FileHandle* handle = FileOpen("shared.txt", FILE_MODE_BINARY);
            EXPECT_EQ(FileGetStatus(handle), FILE_STATUS_READY);
            EXPECT_EQ(FileGetSize(handle), 6u);
            FileClose(handle);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    // Read only after both joins. A lost or doubled reference in any of the 1000 rounds could
    // leave the count above zero.
    EXPECT_EQ(GetOpenHandleCount(), 0u);
}
