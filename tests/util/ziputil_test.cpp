/*
 * Tests zip archives read from memory and written to disk. For reading, an archive is built in a
 * temporary folder, loaded as bytes, opened with unzOpenMemory and read entry by entry with
 * ReadZipFile; the byte vector stays alive until the handle is closed. Broken variants of an
 * archive must make the open return null, or the read return false with the output emptied. For
 * writing, a ZipWriter's result is checked by outside tools first and then by the same reader.
 */
#include "util/ziputil.h"

#include "support/tempfolder.h"
#include "support/zipfixtures.h"

#include <cstring>
#include <gtest/gtest.h>

using zipfixtures::PyBytes;
using zipfixtures::Python;
using zipfixtures::Shell;

namespace
{
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(MemoryFileFunctions, ReadSeekAndTellStayInsideTheBlock)
{
    zlib_filefunc64_def f;
    fill_memory_filefunc(&f);
    // Each byte holds its own offset, so a value that was read tells where it came from.
    std::vector<uint8_t> block(100);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    // The open callback takes a pointer to this block where a file name would normally go, so the
    // block is the "file".
    MemoryBlock name{block.data(), block.size()};
    EXPECT_EQ(f.zopen64_file(f.opaque, &name, ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE), nullptr);
    voidpf s = f.zopen64_file(f.opaque, &name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(s, nullptr);

    uint8_t out[100];
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 70, ZLIB_FILEFUNC_SEEK_SET), 0);
    // From 70 only 30 bytes are left of the 100 asked for; a read is cut at the end, and a read at
    // the end gives 0.
    EXPECT_EQ(f.zread_file(f.opaque, s, out, 100), 30u);
    EXPECT_EQ(out[0], 70);
    EXPECT_EQ(f.ztell64_file(f.opaque, s), 100u);
    EXPECT_EQ(f.zread_file(f.opaque, s, out, 10), 0u);

    // 100, the end itself, is a valid position but 101 is not. A refused seek returns -2 and
    // leaves the position unchanged.
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 101, ZLIB_FILEFUNC_SEEK_SET), -2);
    EXPECT_EQ(f.ztell64_file(f.opaque, s), 100u);
    // With SEEK_END the offset counts backwards from the end: 100 - 10 = 90. An offset of 101
    // would therefore land before the start, and is refused below.
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 10, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(f.ztell64_file(f.opaque, s), 90u);
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 5, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(f.ztell64_file(f.opaque, s), 95u);
    // 95 + 6 = 101, one past the end.
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 6, ZLIB_FILEFUNC_SEEK_CUR), -2);
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 101, ZLIB_FILEFUNC_SEEK_END), -2);
    // An unknown origin has its own result, -1, and does not move the position either.
    EXPECT_EQ(f.zseek64_file(f.opaque, s, 0, 7), -1);
    EXPECT_EQ(f.ztell64_file(f.opaque, s), 95u);
    // The write reports all 4 bytes as taken. out[0] still holds 70, so block[95] would show it if
    // anything had been stored.
    EXPECT_EQ(f.zwrite_file(f.opaque, s, out, 4), 4u);
    EXPECT_EQ(block[95], 95); // writes write nothing
    EXPECT_EQ(f.zerror_file(f.opaque, s), 0);
    EXPECT_EQ(f.zclose_file(f.opaque, s), 0);
}

class ZipUtilTest : public ::testing::Test
{
protected:
    // Builds pkg.zip from two files, one of them highly compressible, and returns its bytes. The
    // archive also stays in the folder, where the damage test picks it up.
    std::vector<uint8_t> MakeArchive(const std::string& options)
    {
        TempFolder::Write(mTemp / "src/anim.bin", std::string(3000, 'a') + "tail");
        TempFolder::Write(mTemp / "src/sub/Build.bin", "build");
        const std::string archive = mTemp / "pkg.zip";
        // Removed first, so that a second call with other options starts without the earlier
        // archive.
        std::remove(archive.c_str());
        EXPECT_EQ(zipfixtures::Zip(mTemp / "src", "-r " + options, archive, "."), 0);
        return Bytes(TempFolder::Read(archive));
    }
    TempFolder mTemp;
};

TEST_F(ZipUtilTest, ReadsEntriesOfAnArchiveInMemory)
{
    // "-0" stores the entries and "-9" deflates them, so both ways of reading are covered.
    for (const char* options : {"-0", "-9"})
    {
        const std::vector<uint8_t> bytes = MakeArchive(options);
        unzFile archive = unzOpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(archive, nullptr) << options;
        // Old content that a successful read must replace rather than append to.
        std::vector<uint8_t> data(3, 'x');
        EXPECT_TRUE(ReadZipFile(archive, "anim.bin", data));
        EXPECT_EQ(Text(data), std::string(3000, 'a') + "tail");
        EXPECT_TRUE(ReadZipFile(archive, "sub/Build.bin", data));
        EXPECT_EQ(Text(data), "build");
        // Entry names are matched with their case. The failed lookup also has to clear the "build"
        // left from the read before.
        EXPECT_FALSE(ReadZipFile(archive, "sub/build.bin", data));
        EXPECT_TRUE(data.empty());
        EXPECT_FALSE(ReadZipFile(archive, "missing", data));
        unzClose(archive);
    }
}

TEST_F(ZipUtilTest, RefusesWhatIsNotAnArchive)
{
    const std::string junk = "PK but not really a zip archive at all";
    EXPECT_EQ(unzOpenMemory(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(unzOpenMemory(nullptr, 10), nullptr);
    std::vector<uint8_t> bytes = MakeArchive("-9");
    // A zip keeps its directory at the end, so the first half has the entry data but no directory
    // to find it by.
    EXPECT_EQ(unzOpenMemory(bytes.data(), bytes.size() / 2), nullptr); // directory cut off
}

TEST_F(ZipUtilTest, LyingSizesFailTheRead)
{
    struct
    {
        // The size the entry claims, while its content is 20 bytes; method 0 is stored, 8 is
        // deflated. The claims run from twice the truth, 40, to nearly 4 GiB. The archive still
        // opens, and the lie comes out only when the entry is read.
        unsigned long long claimed;
        int method;
    } cases[] = {{0xFFFFFFFEull, 0}, {0x7FFFFFFFull, 8}, {5000, 0}, {40, 8}};
    for (const auto& c : cases)
    {
        const std::string path = mTemp / "liar.zip";
        ASSERT_EQ(zipfixtures::WriteLyingZip(path, "liar.bin", std::string(20, 'z'), c.claimed, c.method), 0);
        const std::vector<uint8_t> bytes = Bytes(TempFolder::Read(path));
        unzFile archive = unzOpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(archive, nullptr);
        std::vector<uint8_t> data;
        EXPECT_FALSE(ReadZipFile(archive, "liar.bin", data)) << c.claimed;
        EXPECT_TRUE(data.empty());
        unzClose(archive);
    }
}

// Damage only the data shows: the read fails instead of handing it out.
TEST_F(ZipUtilTest, DamagedEntriesFailTheRead)
{
    for (const char* options : {"-0", "-9"})
    {
        // Called for the pkg.zip it leaves on disk; the returned bytes are not needed.
        MakeArchive(options);
        for (const char* kind : {"flip", "garbage"})
        {
            const std::string damaged = mTemp / "damaged.zip";
            ASSERT_EQ(zipfixtures::DamageZip(mTemp / "pkg.zip", damaged, "anim.bin", kind), 0);
            const std::vector<uint8_t> bytes = Bytes(TempFolder::Read(damaged));
            unzFile archive = unzOpenMemory(bytes.data(), bytes.size());
            ASSERT_NE(archive, nullptr);
            std::vector<uint8_t> data;
            EXPECT_FALSE(ReadZipFile(archive, "anim.bin", data)) << options << " " << kind;
            EXPECT_TRUE(data.empty());
            // Damage to one entry must not spoil the other one, even through the same handle after
            // a failed read.
            EXPECT_TRUE(ReadZipFile(archive, "sub/Build.bin", data)) << options << " " << kind;
            unzClose(archive);
        }
    }
}

TEST_F(ZipUtilTest, WrittenArchivesPassTheToolsAndReadBack)
{
    TempFolder::Write(mTemp / "log.txt", "line one\r\nline two\n");
    // The writer gets the "APP:" form, and the file is then looked for at the matching place in
    // the temporary folder.
    const std::string archive = "APP:reports/bug.zip";
    const std::string onDisk = mTemp / "reports/bug.zip";
    // Made beforehand: as the last test shows, a writer whose folder is missing does not open.
    std::filesystem::create_directories(mTemp / "reports");
    {
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.IsOpen());
        const std::string big(20000, 'q');
        EXPECT_EQ(writer.AddBuffer(big.data(), "packed.txt", big.size(), true), ZIP_OK);
        EXPECT_EQ(writer.AddBuffer("plain", "stored.txt", 5, false), ZIP_OK);
        writer.AddFile(mTemp / "log.txt", "log.txt", true, true);
        // A file that does not exist adds no entry, which is why the Python check below lists four
        // names and not five.
        writer.AddFile(mTemp / "missing.txt", "missing.txt", false, true);
        // Reports no length when sought, yet has content: all of it goes in.
        writer.AddFile("/proc/self/status", "status.txt", true, false);
        writer.Close();
        EXPECT_FALSE(writer.IsOpen());
    }
    EXPECT_EQ(Shell("unzip -tq '" + onDisk + "' > /dev/null"), 0);
    EXPECT_EQ(Shell("python3 -m zipfile -t '" + onDisk + "' > /dev/null"), 0);
    // Compares names and methods exactly: 8 where compression was asked for, 0 where not. The
    // contents are compared too, including the carriage return of the first log line.
    EXPECT_EQ(Python("import zipfile, sys\n"
                     "z = zipfile.ZipFile(" +
                     PyBytes(onDisk) +
                     ".decode())\n"
                     "m = {i.filename: i.compress_type for i in z.infolist()}\n"
                     "assert m == {'packed.txt': 8, 'stored.txt': 0, 'log.txt': 8, 'status.txt': 0}, m\n"
                     "assert z.read('log.txt') == b'line one\\r\\nline two\\n'\n"
                     "assert z.read('status.txt').startswith(b'Name:')\n"
                     "assert z.read('packed.txt') == b'q' * 20000\n"),
              0);

    const std::vector<uint8_t> bytes = Bytes(TempFolder::Read(onDisk));
    unzFile read = unzOpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> data;
    EXPECT_TRUE(ReadZipFile(read, "stored.txt", data));
    EXPECT_EQ(Text(data), "plain");
    unzClose(read);
}

TEST_F(ZipUtilTest, AWriterOnAnUnwritablePathIsNotOpen)
{
    ZipWriter writer(mTemp / "no/such/folder/x.zip");
    EXPECT_FALSE(writer.IsOpen());
    // Adding to a writer that never opened reports an error instead of ZIP_OK.
    EXPECT_NE(writer.AddBuffer("x", "x", 1, true), ZIP_OK);
}
