// Where the engine finds its data folder: the setting that names one, else
// beside the executable's own folder, never from the working folder.

#include "systemlib/process.h"
#include "wildlorn/datafolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

// An empty setting is expected to act like an absent one, while a named folder comes back
// unchanged, relative or not.
TEST(DataFolderTest, TheSettingWinsElseTheFolderBesideTheExecutables)
{
    const struct
    {
        const char* named;
        const char* executable;
        // The expected text keeps its `..` unresolved: "/opt/game/bin/wildlorn" gives
        // "/opt/game/bin/../data", and an executable without a folder gives plain "../data".
        const char* folder;
    } cases[] = {
        {nullptr, "/opt/game/bin/wildlorn", "/opt/game/bin/../data"},
        {"", "/opt/game/bin/wildlorn", "/opt/game/bin/../data"},
        {"/srv/mod data", "/opt/game/bin/wildlorn", "/srv/mod data"},
        {"relative/data", "/opt/game/bin/wildlorn", "relative/data"},
        {nullptr, "", "../data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseDataFolder(c.named, c.executable), c.folder) << (c.named ? c.named : "(unset)");
}

TEST(DataFolderTest, TheExecutablesPathIsTheRunningFilesWhereverTheProcessStands)
{
    const std::string before = GetExecutablePath();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), '/');
    EXPECT_EQ(access(before.c_str(), X_OK), 0) << before;
    // The working folder is process-wide, so it is saved here and put back at the end for tests
    // that run later.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    // EXPECT rather than ASSERT, so that a mismatch still reaches the restoring chdir.
    EXPECT_EQ(GetExecutablePath(), before);
    ASSERT_EQ(chdir(here), 0);
}
