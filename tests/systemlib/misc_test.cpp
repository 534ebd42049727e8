/*
 * Checks the system helpers for random numbers, branch name, memory reports, user paths, file
 * functions and UTF-8 text. Several of them keep global state, so a test that sets the stored
 * branch, sLogger or the report interval puts it back before it ends. A TempFolder takes the place
 * of the documents folder, so an "APP:" path and a path built from the folder object name the same
 * file. The log tests write through a Logger and then read the file back as text.
 */
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"
#include "systemlib/timer.h"
#include "systemlib/userfolders.h"
#include "systemlib/utf8.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <regex>
#include <cstring>
#include <chrono>
#include <thread>

TEST(RandomTest, FifteenBitSequencePerThread)
{
    VornSrand(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t value : expected)
        EXPECT_EQ(VornRand(), value);

    // Another thread starts from seed 1 whatever this thread did.
    int32_t other = -1;
    // The join comes before the comparison, so the write to other has finished. The start value -1
    // lies outside the generator's range and can't pass for a result.
    std::thread([&] { other = VornRand(); }).join();
    EXPECT_EQ(other, 41);

    VornSrand(12345);
    for (int i = 0; i < 1000; ++i)
    {
        int32_t v = VornRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, VORN_RAND_MAX);
    }
}

TEST(BuildInfoTest, TheBetaBranchIsReportedWithoutItsSuffix)
{
    EXPECT_EQ(GetBranchName(), "release");
    // The stored name wins over the default "release" until nullptr clears it. Left set, it would
    // change the branch that later tests in this process see.
    SetStoredBranchForTesting("dlc_mirefeld_beta");
    EXPECT_EQ(GetBranchName(), "dlc_mirefeld");
    SetStoredBranchForTesting(nullptr);
}

TEST(BuildInfoTest, MemoryStatusLinesHaveTheirShape)
{
    TempFolder folder;
    Logger logger;
    sLogger = &logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(folder / "log.txt", "");
    LogMemoryStatus(true);
    LogMemoryStatus(false);
    // The global pointer is cleared before the local logger dies. The file is read while the
    // logger still exists, so the lines must have reached the disk by then.
    sLogger = nullptr;
    const std::string log = TempFolder::Read(folder / "log.txt");
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"(\[SYSMEM\]\d+% - PH:\d+m/\d+m PG:\d+m/\d+m VRT:\d+m/\d+m XM:\d+m)")))
        << log;
    // The working set has to start with a digit from 1 to 9, so a reading of zero fails; the other
    // numbers may be zero.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[PRCMEM\]PWS:\d+m WS:[1-9]\d*m PPU:\d+k PU \d+k)"))) << log;
    EXPECT_NE(log.find("\nSystem Memory:\n\tMemory Load: "), std::string::npos);
    EXPECT_NE(log.find("\nProcess Memory:\n\tPeak Working Set Size: "), std::string::npos);
}

TEST(BuildInfoTest, MemoryReportComesEachIntervalAndAChangedIntervalKeepsItsTimer)
{
    InitializeTimerFrequency();
    TempFolder folder;
    Logger logger;
    sLogger = &logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(folder / "log.txt", "");
    // Reads the whole file again on each call and counts the tags, so the result is a running
    // total since the log was opened.
    auto reports = [&] {
        const std::string log = TempFolder::Read(folder / "log.txt");
        size_t count = 0;
        for (size_t at = log.find("[SYSMEM]"); at != std::string::npos; at = log.find("[SYSMEM]", at + 1))
            ++count;
        return count;
    };
    // Waits for the report timer itself, so a slow machine only waits longer.
    auto waitForTimer = [] {
        while (GetMemoryReportTimer().GetElapsedSeconds() < 1.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    SetMemoryReportInterval(0);
    waitForTimer();
    UpdateMemoryReport();
    EXPECT_EQ(reports(), 0u) << "no interval, no report";

    SetMemoryReportInterval(1); // a report that starts restarts the timer
    // The wait above left the timer at one second or more, so a value below 1.0 proves that going
    // from 0 to 1 restarted it.
    EXPECT_LT(GetMemoryReportTimer().GetElapsedSeconds(), 1.0);
    waitForTimer();
    UpdateMemoryReport();
    EXPECT_EQ(reports(), 1u);
    UpdateMemoryReport();
    EXPECT_EQ(reports(), 1u) << "the report restarts the timer";

    // Going from 1 to 3600 is a change between running intervals, so the timer goes on. After the
    // wait about one second has passed, far short of 3600, and the total stays at 1.
    SetMemoryReportInterval(3600);
    waitForTimer();
    UpdateMemoryReport();
    EXPECT_EQ(reports(), 1u);
    SetMemoryReportInterval(1); // changed while running: the second already passed counts
    UpdateMemoryReport();
    EXPECT_EQ(reports(), 2u);

    SetMemoryReportInterval(0);
    sLogger = nullptr;
}

TEST(UserFoldersTest, AppPathsExpandUnderTheDocumentsFolder)
{
    TempFolder folder;
    EXPECT_EQ(GetDocumentsFolder(), folder.Path() + "/");
    // Both the prefix and the separators change: "save\slot_é" comes out as "save/slot_é", with
    // the UTF-8 letter kept. A path without the prefix, as in the next check, is returned as it
    // was.
    EXPECT_EQ(ExpandPath(GetUserDataPath() + "save\\slot_é"), folder.Path() + "/Vorn/Wildlorn/save/slot_é");
    EXPECT_EQ(ExpandPath("scripts/main.lua"), "scripts/main.lua");
    EXPECT_EQ(GetSettingsFilePath(), "APP:Vorn/Wildlorn/settings.ini");
    EXPECT_EQ(GetAgreementsSettingsFilePath(), "APP:Vorn/Agreements/Wildlorn/agreements_settings.ini");
}

TEST(UserFoldersTest, DocumentsFolderFallsBackWithoutEnvironment)
{
    // The block runs in a child process, so the removed variables are still there for the other
    // tests. Its exit code carries the result: 0 means a path that is not empty and ends in a
    // slash.
    EXPECT_EXIT(
        {
            unsetenv("WILDLORN_DOCUMENTS_DIR");
            unsetenv("XDG_DOCUMENTS_DIR");
            unsetenv("HOME");
            const std::string documents = GetDocumentsFolder();
            _exit(!documents.empty() && documents.back() == '/' ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(UserFoldersTest, FileFunctions)
{
    TempFolder folder;
    EXPECT_EQ(RemoveFile("APP:missing.txt"), -1);
    EXPECT_EQ(GetPathAttributes("APP:missing.txt"), INVALID_FILE_ATTRIBUTES);

    TempFolder::Write(folder / "empty.txt", "");
    EXPECT_TRUE(CopyFileContents("APP:empty.txt", "APP:copy.txt"));
    EXPECT_EQ(TempFolder::Read(folder / "copy.txt"), "");
    EXPECT_FALSE(CopyFileContents("APP:nothing.txt", "APP:copy2.txt"));

    std::string big(20000, 'z');
    TempFolder::Write(folder / "big.bin", big);
    EXPECT_TRUE(CopyFileContents("APP:big.bin", "APP:big2.bin"));
    EXPECT_EQ(TempFolder::Read(folder / "big2.bin"), big);
    EXPECT_EQ(GetPathAttributes("APP:big2.bin") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(RemoveFile("APP:big2.bin"), 0);

    FindData data;
    data.mName = "untouched";
    EXPECT_FALSE(FindFirstFileInPath("APP:*.nomatch", data).IsValid());
    EXPECT_EQ(data.mName, "untouched");

    // big2.bin was removed above, so big.bin is the one match left and Next has to report the end.
    FindHandle find = FindFirstFileInPath("APP:b*.bin", data);
    ASSERT_TRUE(find.IsValid());
    EXPECT_EQ(data.mName, "big.bin");
    EXPECT_EQ(data.mSize, 20000u);
    EXPECT_FALSE(find.Next(data));

    EXPECT_TRUE(CreateFolders("APP:a/b/c"));
    EXPECT_NE(GetPathAttributes("APP:a/b/c") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Utf8Test, ConversionsAndMalformedInput)
{
    EXPECT_EQ(WideToMultiByte(MultiByteToWide("Grüße €", CP_UTF8_CODEPAGE), CP_UTF8_CODEPAGE), "Grüße €");
    EXPECT_EQ(MultiByteToWide("", CP_UTF8_CODEPAGE), L"");
    // The lone lead byte at the end empties the whole result; the valid "bad " before it is not
    // kept.
    EXPECT_EQ(MultiByteToWide("bad \xC3", CP_UTF8_CODEPAGE), L"");

    struct Case
    {
        const char* bytes;
        size_t consumed;
        bool valid;
        uint32_t cp;
    } cases[] = {
        {"A", 1, true, 0x41},
        {"\xC3\xA9", 2, true, 0xE9},
        {"\xE2\x82\xAC", 3, true, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, true, 0x1F600},
        {"\xC0\xAF", 2, false, 0xFFFD},     // overlong
        {"\xED\xA0\x80", 3, false, 0xFFFD}, // surrogate
        {"\xE2\x82", 2, false, 0xFFFD},     // truncated
        {"\xFF", 1, false, 0xFFFD},
    };
    for (const Case& c : cases)
    {
        uint32_t cp;
        bool valid;
        // Both outputs start uninitialised, so the decoder has to set them for bad input too. A
        // malformed sequence still reports the bytes to skip, such as 2 for C0 AF, which lets a
        // caller move on.
        EXPECT_EQ(DecodeUtf8(c.bytes, strlen(c.bytes), cp, valid), c.consumed) << c.bytes;
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(cp, c.cp);
    }
    char out[4];
    EXPECT_EQ(EncodeUtf8(0xD800, out), 3); // a surrogate becomes U+FFFD
    EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
}
