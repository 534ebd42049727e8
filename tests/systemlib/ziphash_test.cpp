/*
 * Checks a table that maps zip entry names to their index in the archive. Names match byte for
 * byte, the first index given for a name stays, and a lookup that finds nothing returns -1. The
 * tests first add names by hand, then let Fill read them from an archive opened with libzip. Null
 * names and negative values end the process, so a stored index cannot be mistaken for a miss.
 */
#include "systemlib/filesystem/ziphash.h"

#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <zip.h>

TEST(ZipHash, KeepsTheFirstIndexOfANameAndMatchesExactly)
{
    ZipHash index;
    EXPECT_EQ(index.Lookup("scripts/main.lua"), -1);
    EXPECT_TRUE(index.Add("scripts/main.lua", 0));
    EXPECT_TRUE(index.Add("Scripts/Main.lua", 1));
    // The refused duplicate leaves index 0 in place and does not count, so three calls give a size
    // of 2.
    EXPECT_FALSE(index.Add("scripts/main.lua", 2));
    EXPECT_EQ(index.Lookup("scripts/main.lua"), 0);
    EXPECT_EQ(index.Lookup("Scripts/Main.lua"), 1);
    EXPECT_EQ(index.Lookup("SCRIPTS/MAIN.LUA"), -1);
    EXPECT_EQ(index.Lookup("main.lua"), -1);
    EXPECT_EQ(index.Size(), 2u);
}

// The table grows as names arrive; every name keeps its index through the
// moves, and names that differ only in case or by a prefix stay apart.
TEST(ZipHash, KeepsEveryNameThroughGrowth)
{
    ZipHash index;
    for (int32_t i = 0; i < 5000; ++i)
        ASSERT_TRUE(index.Add(("data/f" + std::to_string(i)).c_str(), i));
    for (int32_t i = 0; i < 5000; ++i)
    {
        const std::string name = "data/f" + std::to_string(i);
        EXPECT_EQ(index.Lookup(name.c_str()), i);
        EXPECT_EQ(index.Lookup(("Data/f" + std::to_string(i)).c_str()), -1);
        EXPECT_EQ(index.Lookup((name + "x").c_str()), -1);
    }
    EXPECT_EQ(index.Lookup(""), -1);
}

TEST(ZipHash, FillsFromEveryEntryOfAnArchive)
{
    TempFolder temp;
    const std::string archive = temp / "dup.zip";
    ASSERT_EQ(zipfixtures::WriteDuplicateZip(archive, "a/twice.txt"), 0);
    // Append mode keeps the entries already there, so a/B.txt lands after both copies of the
    // duplicate.
    ASSERT_EQ(zipfixtures::Python("import zipfile\n"
                                  "with zipfile.ZipFile(" +
                                  zipfixtures::PyBytes(archive) +
                                  ".decode(), 'a') as z:\n"
                                  "    z.writestr('a/B.txt', 'b')\n"),
              0);
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    ZipHash index;
    index.Fill(za);
    // Entries 0 and 1 share a name, so three entries make two keys, and a/B.txt keeps its archive
    // number 2.
    EXPECT_EQ(index.Size(), 2u);
    EXPECT_EQ(index.Lookup("a/twice.txt"), 0);
    EXPECT_EQ(index.Lookup("a/B.txt"), 2);
    EXPECT_EQ(index.Lookup("a/b.txt"), -1);
    zip_discard(za);
}

TEST(ZipHashDeathTest, RefusesNullKeysAndNegativeIndexes)
{
    // The threadsafe style runs the test binary again for each death check instead of only
    // forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZipHash index;
    EXPECT_DEATH(index.Add(nullptr, 0), "key != NULL");
    EXPECT_DEATH(index.Add("x", -1), "value >= 0");
    EXPECT_DEATH(index.Lookup(nullptr), "key != NULL");
}
