/*
 * Mounts packages over a small development folder and finds out which copy of a file wins. Nearly
 * every source holds a who.txt with its own text, so reading that one path tells which file system
 * is searched first; files such as dlc1_only.txt exist in fewer places and show that lower layers
 * stay reachable. The fixture starts the file system and mounts the development folder, the tests
 * add packages on top, and the teardown shuts everything down again.
 */
#include "systemlib/filesystem/contentpackages.h"
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/vornfile.h"

#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
// The bytes are copied into a string before the close, because the data belongs to the handle. An
// open that fails still gives a handle to close, and is told apart from an empty file by the text
// "<missing>".
std::string ReadWhole(const char* path)
{
    FileHandle* handle = FileOpen(path, FILE_MODE_BINARY);
    std::string out = FileGetStatus(handle) == FILE_STATUS_READY
                          ? std::string(reinterpret_cast<const char*>(FileGetData(handle)), FileGetSize(handle))
                          : "<missing>";
    FileClose(handle);
    return out;
}

class ContentPackagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeFileSystem();
        // The root ends in a slash, so tests build paths by plain appending.
        mRoot = mTemp.Path() + "/";
        TempFolder::Write(mRoot + "data/who.txt", "DEV");
        TempFolder::Write(mRoot + "data/dev_only.txt", "dev");
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot + "data", false);
    }
    void TearDown() override { ShutdownFileSystem(); }

    // A zip package whose who.txt says who it is, plus one file of its own.
    void MakeZip(const std::string& archive, const std::string& who)
    {
        const std::string source = mRoot + "src_" + who;
        TempFolder::Write(source + "/who.txt", who);
        TempFolder::Write(source + "/" + who + "_only.txt", who);
        // An archive may go into a folder that does not exist yet, such as dlc2/dlc.zip, and zip
        // would fail there.
        std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
        // ASSERT_EQ leaves the function it stands in with a bare return, so MakeZip must return
        // void.
        ASSERT_EQ(zipfixtures::Zip(source, "-r", archive, "."), 0);
    }

    TempFolder mTemp;
    std::string mRoot;
};
} // namespace

TEST_F(ContentPackagesTest, MountPackageChoosesByExtension)
{
    MakeZip(mRoot + "upper.ZIP", "upper");
    EXPECT_NE(dynamic_cast<ZipFileSystem*>(MountPackage(mRoot + "upper.ZIP")), nullptr);
    // The development folder also has a who.txt, so this shows that the package went in front of
    // it.
    EXPECT_EQ(ReadWhole("who.txt"), "upper");
    std::filesystem::create_directories(mRoot + "folderpkg");
    EXPECT_NE(dynamic_cast<LocalFileSystem*>(MountPackage(mRoot + "folderpkg")), nullptr);
    EXPECT_EQ(MountPackage(""), nullptr);
    // The folder exists and was mounted just above, so the leading "#" alone makes this one
    // refused.
    EXPECT_EQ(MountPackage("#" + mRoot + "folderpkg"), nullptr);
    EXPECT_EQ(MountPackage(mRoot + "absent.zip"), nullptr);
    EXPECT_EQ(MountPackage(mRoot + "absent_folder"), nullptr);
}

TEST_F(ContentPackagesTest, OnlyTheNewestPatchIsMounted)
{
    TempFolder::Write(mRoot + "PATCH03/patchinfo.txt", "");
    TempFolder::Write(mRoot + "PATCH03/who.txt", "patch 3");
    TempFolder::Write(mRoot + "PATCH12/patchinfo.txt", "");
    TempFolder::Write(mRoot + "PATCH12/who.txt", "patch 12");
    // The highest number does not count without a patchinfo.txt, so the choice is between 3 and
    // 12.
    TempFolder::Write(mRoot + "PATCH50/who.txt", "no patchinfo, no patch");
    EXPECT_NE(dynamic_cast<LocalFileSystem*>(MountNewestPatch(mRoot)), nullptr);
    EXPECT_EQ(ReadWhole("who.txt"), "patch 12");
}

TEST_F(ContentPackagesTest, APatchZipWinsOverPsarcAndTheFolder)
{
    TempFolder::Write(mRoot + "PATCH07/patchinfo.txt", "");
    TempFolder::Write(mRoot + "PATCH07/who.txt", "patch folder");
    TempFolder::Write(mRoot + "PATCH07/patch.psarc", "unsupported archive");
    MakeZip(mRoot + "PATCH07/patch.zip", "patchzip");
    EXPECT_NE(dynamic_cast<ZipFileSystem*>(MountNewestPatch(mRoot)), nullptr);
    EXPECT_EQ(ReadWhole("who.txt"), "patchzip");
}

TEST_F(ContentPackagesTest, APsarcPatchIsNotMountedAsAnEmptyFolder)
{
    TempFolder::Write(mRoot + "PATCH07/patchinfo.txt", "");
    TempFolder::Write(mRoot + "PATCH07/patch.psarc", "unsupported archive");
    // The patch folder has no who.txt, so reading "DEV" below would succeed even with the folder
    // mounted; the null result is the check that tells the difference.
    EXPECT_EQ(MountNewestPatch(mRoot), nullptr);
    EXPECT_EQ(ReadWhole("who.txt"), "DEV");
}

TEST_F(ContentPackagesTest, NoPatchMountsNothing)
{
    EXPECT_EQ(MountNewestPatch(mRoot), nullptr);
    EXPECT_EQ(ReadWhole("who.txt"), "DEV");
}

TEST_F(ContentPackagesTest, SearchOrderIsNewestContentThenPatchThenData)
{
    TempFolder::Write(mRoot + "PATCH01/patchinfo.txt", "");
    TempFolder::Write(mRoot + "PATCH01/who.txt", "patch");
    TempFolder::Write(mRoot + "PATCH01/patch_only.txt", "patch");
    ASSERT_NE(MountNewestPatch(mRoot), nullptr);

    MakeZip(mRoot + "dlc2/dlc.zip", "dlc2");
    TempFolder::Write(mRoot + "dlc1/who.txt", "dlc1");
    TempFolder::Write(mRoot + "dlc1/dlc1_only.txt", "dlc1");
    TempFolder::Write(mRoot + "dlc1/patch_only.txt", "dlc1");
    // Package 2 is a folder holding dlc.zip, package 1 is a folder of loose files, and the folder
    // of package 9 does not exist.
    MountInstalledContent({{2, mRoot + "dlc2"}, {1, mRoot + "dlc1"}, {9, mRoot + "not_installed"}});

    // who.txt is in all four layers and comes from package 2. patch_only.txt is in package 1 and
    // in the patch, and package 1 wins. dev_only.txt is found only at the very bottom.
    EXPECT_EQ(ReadWhole("who.txt"), "dlc2");
    EXPECT_EQ(ReadWhole("dlc1_only.txt"), "dlc1");
    EXPECT_EQ(ReadWhole("patch_only.txt"), "dlc1");
    EXPECT_EQ(ReadWhole("dev_only.txt"), "dev");

    FileSystem* dlc2 = FindPackageFileSystem(2);
    ASSERT_NE(dlc2, nullptr);
    EXPECT_NE(FindPackageFileSystem(1), nullptr);
    // Number 9 was listed but had nothing to mount, and 5 was never listed; both answer null.
    EXPECT_EQ(FindPackageFileSystem(9), nullptr);
    EXPECT_EQ(FindPackageFileSystem(5), nullptr);
    // Switching a layer off uncovers the next one: without package 2 who.txt comes from package 1,
    // and without that from the patch.
    SetFileSystemActive(dlc2, false);
    EXPECT_EQ(ReadWhole("who.txt"), "dlc1");
    SetFileSystemActive(FindPackageFileSystem(1), false);
    EXPECT_EQ(ReadWhole("who.txt"), "patch");
}
