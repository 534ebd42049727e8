/*
 * Checks the folder helpers against real temporary trees, with std::filesystem as the independent
 * witness of what is on disk. Tests that touch the disk build their tree under a TempFolder, call
 * a helper, then compare its return value and the resulting tree, so a call that reports success
 * without doing the work still fails. Paths starting with "APP:" are expected to land inside the
 * current TempFolder, which therefore has to exist before such a path is used. Listings promise no
 * sibling order, so longer ones are sorted before comparison.
 */
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/folders.h"

#include "support/tempfolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Names below root as `find` would report them, for comparison.
std::vector<std::string> Walk(const std::string& root, bool files)
{
    // Unlike ListDirectory, this walk does not skip names starting with a dot, so the two agree on
    // a tree just where no such entry of the wanted kind exists.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (files ? entry.is_regular_file() : entry.is_directory())
            out.push_back(fs::relative(entry.path(), root).string());
    return Sorted(out);
}
} // namespace

// Slash and backslash both count as separators and the last one stays on the result, so "a/b\\c"
// gives "a/b\\". A path without a separator gives an empty folder, and so does one whose sole
// separator is the leading slash.
TEST(PathDirectory, KeepsEverythingUpToTheLastSeparator)
{
    struct
    {
        const char* path;
        const char* folder;
    } cases[] = {
        {"a/b/c.txt", "a/b/"}, {"c.txt", ""}, {"/c.txt", ""}, {"a\\b\\c.txt", "a\\b\\"}, {"a/b\\c", "a/b\\"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPathDirectory(c.path), c.folder) << c.path;
}

TEST(EnsurePathExists, CreatesEveryMissingFolderBelowTheBase)
{
    TempFolder temp;
    // The part after the last separator is taken as a file name and is not created; separators of
    // both kinds may be mixed in one path.
    EXPECT_TRUE(EnsurePathExists(temp.Path(), "one/two\\three/file.txt"));
    EXPECT_TRUE(fs::is_directory(temp / "one/two/three"));
    EXPECT_FALSE(fs::exists(temp / "one/two/three/file.txt"));
    // "APP:" components are taken as they are, so user paths work with an empty base.
    EXPECT_TRUE(EnsurePathExists("", "APP:Vorn/Wildlorn/save/slot/file"));
    EXPECT_TRUE(fs::is_directory(temp / "Vorn/Wildlorn/save/slot"));
    // With no folder part there is nothing to create, which counts as success.
    EXPECT_TRUE(EnsurePathExists("bare-file-name"));
}

TEST(EnsurePathExists, RefusesDotComponentsAndCreatesNothingPastThem)
{
    TempFolder temp;
    // Components are handled left to right with no rollback: "a" is made, ".." stops the call, and
    // "b" is never reached.
    EXPECT_FALSE(EnsurePathExists(temp.Path(), "a/../b/file.txt"));
    EXPECT_TRUE(fs::is_directory(temp / "a"));
    EXPECT_FALSE(fs::exists(temp / "b"));
    EXPECT_FALSE(EnsurePathExists(temp.Path(), ".hidden/file.txt"));
    EXPECT_FALSE(fs::exists(temp / ".hidden"));
}

TEST(EnsurePathExists, KeepsARelativePathRelativeWithAnEmptyBase)
{
    TempFolder temp;
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the check to
    // keep later tests from inheriting it.
    fs::current_path(temp.Path());
    EXPECT_TRUE(EnsurePathExists("rel/inner/file.txt"));
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(temp / "rel/inner"));
}

TEST(ListDirectory, MatchesAWalkOfTheTree)
{
    TempFolder temp;
    TempFolder::Write(temp / "tree/a.txt", "a");
    TempFolder::Write(temp / "tree/sub/b.txt", "b");
    TempFolder::Write(temp / "tree/sub/deeper/c.bin", "c");
    // Present on disk so that the expected file lists below prove names with a leading dot are
    // left out.
    TempFolder::Write(temp / "tree/.hidden", "h");
    fs::create_directories(temp / "tree/empty");
    const std::string root = temp / "tree";

    std::vector<std::string> files;
    ListDirectory(root, files, kListFiles, true);
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/deeper/c.bin"}));

    std::vector<std::string> folders;
    ListDirectory(root, folders, kListFolders, true);
    EXPECT_EQ(Sorted(folders), Walk(root, false));

    std::vector<std::string> top;
    ListDirectory(root, top, kListFiles | kListFolders, false);
    EXPECT_EQ(Sorted(top), (std::vector<std::string>{"a.txt", "empty", "sub"}));

    // A folder's own entry comes before its contents.
    std::vector<std::string> all;
    ListDirectory(root, all, kListFiles | kListFolders, true);
    // Gives the index of a name, or all.size() when it is absent, so a missing folder entry fails
    // the comparisons too.
    auto at = [&](const char* name) { return std::find(all.begin(), all.end(), name) - all.begin(); };
    EXPECT_LT(at("sub"), at("sub/b.txt"));
    EXPECT_LT(at("sub/deeper"), at("sub/deeper/c.bin"));
}

TEST(DeleteDirectory, ContentsOnlyKeepsTheFoldersAndAllRemovesThem)
{
    TempFolder temp;
    TempFolder::Write(temp / "t/a", "1");
    TempFolder::Write(temp / "t/s/b", "2");
    // With false, files go at every depth while the folders holding them stay, hence "t/s"
    // survives without "b".
    EXPECT_TRUE(DeleteDirectoryContents(temp / "t", false));
    EXPECT_TRUE(fs::is_directory(temp / "t/s"));
    EXPECT_TRUE(Walk(temp / "t", true).empty());

    // Refills the kept folder so that DeleteDirectory has to empty a nested tree before it can
    // remove it.
    TempFolder::Write(temp / "t/s/c", "3");
    EXPECT_TRUE(DeleteDirectory(temp / "t"));
    EXPECT_FALSE(fs::exists(temp / "t"));
}

TEST(DeleteDirectory, RemovesEntriesNamedWithADotAndPipes)
{
    TempFolder temp;
    TempFolder::Write(temp / "t/.hidden", "1");
    TempFolder::Write(temp / "t/sub/.gitignore", "2");
    TempFolder::Write(temp / "t/.dir/..x", "3");
    // A pipe is neither a regular file nor a folder, so deletion must cope with a third kind of
    // entry. "..x" above likewise starts like the parent entry but is an ordinary name.
    ASSERT_EQ(mkfifo((temp / "t/sub/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(DeleteDirectoryContents(temp / "t", false));
    EXPECT_TRUE(Walk(temp / "t", true).empty());
    TempFolder::Write(temp / "t/sub/.again", "4");
    EXPECT_TRUE(DeleteDirectory(temp / "t"));
    EXPECT_FALSE(fs::exists(temp / "t"));
}

TEST(ListFolderEntries, NamesWithADotOnlyWhenAskedForAll)
{
    TempFolder temp;
    TempFolder::Write(temp / "t/.hidden", "1");
    TempFolder::Write(temp / "t/seen", "2");
    TempFolder::Write(temp / "t/.dir/x", "3");
    std::vector<std::string> folders, files;
    ListFolderEntries(temp / "t", folders, files);
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(files, std::vector<std::string>{"seen"});
    // The vectors still hold the first result here. "seen" is expected once, so the call must
    // replace their contents rather than append to them.
    ListFolderEntries(temp / "t", folders, files, FolderEntries::All);
    EXPECT_EQ(folders, std::vector<std::string>{".dir"});
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{".hidden", "seen"}));
}

TEST(DeleteDirectory, RemovesLinksWithoutFollowingThem)
{
    TempFolder temp;
    TempFolder::Write(temp / "outside/keep.txt", "keep");
    TempFolder::Write(temp / "t/own.txt", "x");
    // The link points to a sibling outside "t"; a deletion that descended through it would take
    // keep.txt along.
    fs::create_directory_symlink(temp / "outside", temp / "t/link");
    EXPECT_TRUE(DeleteDirectory(temp / "t"));
    EXPECT_FALSE(fs::exists(temp / "t"));
    EXPECT_EQ(TempFolder::Read(temp / "outside/keep.txt"), "keep");
}

TEST(FolderQueries, ExistsIsDirectoryMakeAndDelete)
{
    TempFolder temp;
    TempFolder::Write(temp / "f.txt", "x");
    EXPECT_TRUE(PathExists(temp / "f.txt"));
    EXPECT_FALSE(PathExists(temp / "nothing"));
    EXPECT_FALSE(IsDirectory(temp / "f.txt"));
    EXPECT_TRUE(MakeDirectory("APP:made"));
    EXPECT_TRUE(IsDirectory("APP:made"));
    // Making a folder that already exists reports false, so callers can't read false as "the
    // folder is absent".
    EXPECT_FALSE(MakeDirectory("APP:made"));
    EXPECT_TRUE(DelDirectory("APP:made"));
    EXPECT_TRUE(DelFile(temp / "f.txt"));
    EXPECT_FALSE(DelFile(temp / "f.txt"));

    fs::create_directories(temp / "mods/workshop-1");
    fs::create_directories(temp / "mods/workshop-2");
    fs::create_directories(temp / "mods/other");
    TempFolder::Write(temp / "mods/workshop-file", "x");
    std::vector<std::string> found;
    // The last component is a pattern and the results are bare names. "workshop-file" matches but
    // is no folder, and "other" is a folder but does not match.
    ListSubDirectories(temp / "mods/workshop-*", found);
    EXPECT_EQ(Sorted(found), (std::vector<std::string>{"workshop-1", "workshop-2"}));
}
