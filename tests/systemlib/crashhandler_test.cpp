// The crash translator in a child process that really faults or aborts: the
// process ends by the signal, and the crash file names the comment, the
// signal and the address. The child is forked where the test stands, so it
// writes where the parent looks.

#include "systemlib/buildinfo.h"
#include "systemlib/crashhandler.h"
#include "systemlib/steam/localplatform.h"
#include "systemlib/userfolders.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mman.h>

namespace
{
// The handler is installed inside each child, so the parent keeps its own signal handling. Every
// signal gets its own crash file, so a report left by one case cannot satisfy the next.
TEST(CrashHandlerDeathTest, EachFaultSignalWritesTheCrashFileAndEndsTheProcessByIt)
{
    TempFolder folder;
    const struct
    {
        int signal;
        const char* name;
    } cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + ".txt");
        EXPECT_EXIT(
            {
                InstallCrashHandler(path, "1234_test");
                raise(c.signal);
            },
            ::testing::KilledBySignal(c.signal), "\\[CRASH\\] 1234_test: signal");
        const std::string report = TempFolder::Read(path);
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the report starts with this text.
        EXPECT_EQ(report.rfind(
                      "[CRASH] 1234_test: signal " + std::to_string(c.signal) + " (" + c.name + ") at address 0x", 0),
                  0u)
            << report;
        EXPECT_NE(report.find("\nBacktrace:\n"), std::string::npos) << report;
    }
}

TEST(CrashHandlerDeathTest, AFaultAtAnAddressIsReportedWithIt)
{
    TempFolder folder;
    const std::string path = folder / "crash.txt";
    // A page nothing may touch: a write there faults at its own address,
    // after whatever checks a sanitizer makes first.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EXIT(
        {
            InstallCrashHandler(path, "fault");
            *static_cast<volatile char*>(page) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    char address[32];
    // The address is expected as 16 hex digits with leading zeros: a page at 0x7f0000001000 reads
    // 00007f0000001000.
    snprintf(address, sizeof(address), "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(page)));
    EXPECT_NE(TempFolder::Read(path).find(std::string("at address 0x") + address), std::string::npos)
        << TempFolder::Read(path);
    munmap(page, 4096);
}

TEST(CrashHandlerDeathTest, ThePlatformsCommentIsBuildAndBranchCutAt127Characters)
{
    TempFolder docs;
    const std::string longBranch(200, 'b');
    // Both children write to this one path, so each report is read before the next child starts.
    // The match at position 0 also shows that the second report does not follow the first one in
    // the file.
    const std::string crashFile = ExpandPath(GetUserDataPath()) + "crash.txt";
    for (const std::string& branch : {std::string("release"), longBranch})
    {
        // Nothing here calls InstallCrashHandler, so the report can come only from what the
        // platform sets up. The branch is set in the child and leaves the parent's unchanged.
        EXPECT_EXIT(
            {
                SetStoredBranchForTesting(branch.c_str());
                LocalPlatform platform(docs / "platform");
                platform.Initialize(0, nullptr);
                raise(SIGSEGV);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        std::string comment = std::string(GetAppVersion()) + "_" + branch;
        // The 200-character branch takes the comment past 127, so it is cut there. The minimum
        // keeps resize from padding a shorter comment with zero bytes.
        comment.resize(std::min<size_t>(comment.size(), 127));
        EXPECT_EQ(TempFolder::Read(crashFile).rfind("[CRASH] " + comment + ": signal 11", 0), 0u)
            << TempFolder::Read(crashFile);
    }
}

TEST(CrashHandler, RemovingPutsBackTheHandlersFoundAtInstallation)
{
    struct sigaction before = {};
    // With a null new action sigaction changes nothing and only reports the handler in place.
    sigaction(SIGSEGV, nullptr, &before);
    TempFolder folder;
    ASSERT_TRUE(InstallCrashHandler(folder / "crash.txt", "x"));
    struct sigaction during = {};
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    RemoveCrashHandler();
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    // Equality with the handler read at the start, not merely a change from the installed one, is
    // what shows the restoring.
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    // Tried after the removal, so a refused installation is the last thing to happen.
    EXPECT_FALSE(InstallCrashHandler(std::string(5000, 'p'), "x")) << "a path past the limit is refused";
}
} // namespace
