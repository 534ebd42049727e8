/*
 * Runs the logger on real files and checks the text that ends up in them: the time stamp, the
 * filters, the length limit, the backup and the reading back of recent lines. Most tests share a
 * setup with a fake clock, so that stamps can be compared exactly. The later ones build their own
 * logger to cover several threads writing at once, a file that cannot be opened and a disk that is
 * full. The full disk is imitated with a process-wide file-size limit, so that test does its work
 * in a child process.
 */
#include "systemlib/logger.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <regex>
#include <sstream>
#include <thread>

namespace
{
// In seconds. It is a global because the logger takes the clock as a plain function pointer, which
// cannot carry state.
int64_t sFakeNow = 0;
int64_t FakeClock()
{
    return sFakeNow;
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts away from 0 so that a stamp showing the raw clock instead of the elapsed time
        // would be noticed.
        sFakeNow = 1000;
        mLogger.SetTimeSource(&FakeClock);
        mLogger.SetConsoleThreshold(100); // keep the test output quiet
        mLogger.OpenLogFile(mFolder / "logs/log.txt", "");
    }
    std::string LogText() { return TempFolder::Read(mFolder / "logs/log.txt"); }

    TempFolder mFolder;
    Logger mLogger;
};
} // namespace

TEST_F(LoggerTest, CreatesTheLogFolderAndStampsElapsedTime)
{
    // 90123 seconds have passed; less one full day of 86400 that leaves 3723, which is 01:02:03.
    sFakeNow = 1000 + 25 * 3600 + 2 * 60 + 3; // 25 h later: the hour wraps to 01
    mLogger.Log(LOG_INFO, LOG_GENERAL, "hello %d", 7);
    EXPECT_EQ(LogText(), "[01:02:03]: hello 7\n");
}

TEST_F(LoggerTest, FiltersByLevelAndChannel)
{
    struct Case
    {
        int32_t level;
        uint32_t channels;
        int32_t fileThreshold;
        uint32_t mask;
        // A line is written when its level reaches the threshold and its channels share at least
        // one bit with the mask.
        bool written;
    } cases[] = {
        {LOG_INFO, LOG_GENERAL, 0, ~0u, true},
        {LOG_INFO, 0, 0, ~0u, false},                             // no channel bits
        {LOG_INFO, LOG_RESOURCE, 0, ~(2u | 16u), false},          // resources masked after start-up
        {LOG_INFO, LOG_RESOURCE | LOG_SIM, 0, ~(2u | 16u), true}, // one shared bit is enough
        {LOG_WARNING, LOG_GENERAL, 2, ~0u, false},                // below both thresholds
        {LOG_ERROR, LOG_GENERAL, 2, ~0u, true},
    };
    for (const Case& c : cases)
    {
        // Reopening empties the file, so a line from the case before cannot pass for one of this
        // case.
        mLogger.OpenLogFile(mFolder / "logs/log.txt", "");
        mLogger.SetFileThreshold(c.fileThreshold);
        mLogger.SetChannelMask(c.mask);
        mLogger.Log(c.level, c.channels, "x");
        EXPECT_EQ(!LogText().empty(), c.written) << "level " << c.level << " channels " << c.channels;
    }
}

TEST_F(LoggerTest, CutsLongMessagesAtTheBuffer)
{
    std::string message(40000, 'a');
    mLogger.Log(LOG_INFO, LOG_GENERAL, "%s", message.c_str());
    const std::string text = LogText();
    // The prefix is not charged against the limit: kFormatLimit - 1 characters of the message
    // survive, and the newline is still added after the cut.
    ASSERT_EQ(text.size(), Logger::kPrefixLength + Logger::kFormatLimit - 1 + 1);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(LoggerTest, MultiLineMessagesPrefixOnlyTheFirstLine)
{
    mLogger.Log(LOG_INFO, LOG_GENERAL, "one\ntwo");
    EXPECT_EQ(LogText(), "[00:00:00]: one\ntwo\n");
}

TEST_F(LoggerTest, ReopeningKeepsThePreviousLogAsBackup)
{
    mLogger.Log(LOG_INFO, LOG_GENERAL, "first run");
    const std::string before = LogText();
    mLogger.OpenLogFile(mFolder / "logs/log.txt", mFolder / "logs/backup_log.txt");
    EXPECT_EQ(TempFolder::Read(mFolder / "logs/backup_log.txt"), before);
    // The new log starts empty, so the two runs are not mixed in one file.
    EXPECT_EQ(LogText(), "");
}

TEST_F(LoggerTest, RecentLogKeepsCriticalLinesAndDropsTheLastScriptError)
{
    // The critical line lies far outside the last ten lines and is kept all the same, while its
    // neighbours from the same message are dropped.
    mLogger.Log(LOG_INFO, LOG_GENERAL, "old\n[CRITICAL] keep me\nolder");
    for (int i = 0; i < 12; ++i)
        mLogger.Log(LOG_INFO, LOG_GENERAL, "line %d", i);
    std::string recent;
    mLogger.GetRecentLog(recent, 10, false);
    std::string expected = "[CRITICAL] keep me\n";
    for (int i = 2; i < 12; ++i)
        expected += "[00:00:00]: line " + std::to_string(i) + "\n";
    EXPECT_EQ(recent, expected);

    mLogger.Log(LOG_ERROR, LOG_SIM, "script blew up\nLUA ERROR stack traceback:\n\tmain.lua:3");
    mLogger.GetRecentLog(recent, 10, true);
    EXPECT_EQ(recent, expected);
}

TEST(LoggerNoFile, MissingLogFileReadsAsEmpty)
{
    Logger logger;
    // Filled beforehand to show that the output is cleared even when there is nothing to read.
    std::vector<std::string> lines{"stale"};
    logger.ReadLogLines(lines, 10, false);
    EXPECT_TRUE(lines.empty());
}

TEST(LoggerThreads, LinesFromManyThreadsNeverInterleave)
{
    TempFolder folder;
    Logger logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(folder / "log.txt", "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i)
                logger.Log(LOG_INFO, LOG_GENERAL, "thread %d line %d end", t, i);
        });
    for (auto& th : threads)
        th.join();
    std::istringstream in(TempFolder::Read(folder / "log.txt"));
    // The whole line has to match, so a piece of another thread's line, or a missing newline,
    // breaks the shape. The count of 4 * 200 then shows that no line was lost.
    std::regex shape(R"(\[\d\d:\d\d:\d\d\]: thread \d line \d+ end)");
    int count = 0;
    for (std::string line; std::getline(in, line); ++count)
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
    EXPECT_EQ(count, 800);
}

TEST(LoggerFileFailure, AFileThatCannotBeOpenedIsReportedOnStandardErrorAndTheConsole)
{
    TempFolder folder;
    // A plain file in the place of a parent folder makes the open fail whatever rights the user
    // running the test has.
    TempFolder::Write(folder / "plain", "a file, not a folder");
    Logger logger;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    logger.OpenLogFile(folder / "plain/log.txt", "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string expected = "Could not open the log file " + folder.Path() + "/plain/log.txt: Not a directory";
    EXPECT_EQ(err, expected + "\n");
    // The real clock is in use here, so the stamp is left out and the search begins at its closing
    // bracket.
    EXPECT_NE(out.find("]: " + expected + "\n"), std::string::npos) << out;
}

namespace
{
// Logs a line, then two while the file cannot grow (as on a full disk), then
// one more; exits 0 when the file holds what it should.
[[noreturn]] void LogThroughAFullDisk(const std::string& path)
{
    // By default this signal ends the process; ignored, the write fails with "File too large" and
    // the logger gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    sFakeNow = 0;
    Logger logger;
    logger.SetTimeSource(&FakeClock);
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(path, "");
    // Long enough that the limit below leaves room for the report on standard
    // error, which the death test also catches in a file.
    const std::string first(400, '.');
    logger.Log(LOG_INFO, LOG_GENERAL, "%s", first.c_str());
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit full = old;
    // Equal to the present size, so the next byte is already too much. Only the soft limit is
    // lowered, which lets the process raise it again below.
    full.rlim_cur = TempFolder::Read(path).size();
    setrlimit(RLIMIT_FSIZE, &full);
    logger.Log(LOG_INFO, LOG_GENERAL, "lost one");
    logger.Log(LOG_INFO, LOG_GENERAL, "lost two");
    setrlimit(RLIMIT_FSIZE, &old);
    // The first write that succeeds again brings the count of lost lines with it, ahead of its own
    // line.
    logger.Log(LOG_INFO, LOG_GENERAL, "after");
    const std::string text = TempFolder::Read(path);
    fprintf(stderr, "FILE<%s>", text.c_str());
    // Leaves at once, without running the exit handlers and static destructors that the child
    // inherited from the test program.
    _exit(text == "[00:00:00]: " + first +
                      "\n"
                      "[00:00:00]: Lines the log file could not take: 2 (File too large)\n"
                      "[00:00:00]: after\n"
              ? 0
              : 1);
}
} // namespace

TEST(LoggerFileFailureDeathTest, LinesTheFileCannotTakeAreReportedThenCountedInIt)
{
    TempFolder folder;
    const std::string path = folder / "log.txt";
    // In a child, since the file-size limit and its signal belong to the process.
    EXPECT_EXIT(LogThroughAFullDisk(path), ::testing::ExitedWithCode(0),
                "^Could not write the log file " + path + ": File too large\nFILE<");
}
