/*
 * Writes the files of a zip archive held in memory into one folder and stops at the first entry
 * that breaks a rule. Run checks the archive as a whole, opens the folder, then walks the
 * directory and hands each entry to Entry. Entry goes from name to declared size to data range
 * before it creates the file, then inflates in pieces. The running total and the ranges seen carry
 * over between entries, so an Unzipper serves one archive only.
 */
#include "networklib/workshop/modunpack.h"

#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "util/ziputil.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace
{
// The unsigned parameter keeps bytes from 0x80 up, as in UTF-8 names, out of the first test; as
// negative signed chars they would pass for control bytes.
bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

struct ArchiveCloser
{
    void operator()(void* archive) const { unzClose(archive); }
};

class Unzipper
{
public:
    // A piece size of 0 is raised to 1, since a read into an empty buffer returns 0, which Entry
    // takes for the end of the data.
    Unzipper(const std::string& folder, const void* zip, size_t size, const ModUnpackLimits& limits)
        : mFolder(folder), mZipSize(size), mLimits(limits), mPiece(limits.mPieceBytes ? limits.mPieceBytes : 1)
    {
        mArchive.reset(unzOpenMemory(zip, size));
    }

    bool Run();

private:
    bool Entry();
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string mFolder;
    size_t mZipSize;
    ModUnpackLimits mLimits;
    std::unique_ptr<void, ArchiveCloser> mArchive;
    std::unique_ptr<ConfinedFolder> mFolderHandle;
    std::vector<char> mPiece;
    // The byte ranges of the entries' data seen so far, start to end.
    std::map<uint64_t, uint64_t> mRanges;
    uint64_t mTotalBytes = 0;
    uint32_t mEntries = 0;
};

// Returns false so that a caller can log and leave in one statement. The finished text goes to
// LogMessage as an argument of "%s", so a '%' in an entry name is not read as a format.
bool Unzipper::Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMessage(LOG_ERROR, LOG_GENERAL, "%s", text);
    return false;
}

bool Unzipper::Run()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "SteamModWorkshop::UnzipMod %s", mFolder.c_str());
    if (!mArchive)
        return Fail("unzOpenMemory failed.");
    unz_global_info64 global;
    if (unzGetGlobalInfo64(mArchive.get(), &global) != UNZ_OK)
        return Fail("Error retrieving file info.");
    // The archive's own count is judged before the folder is opened; the loop counts again,
    // because the walk need not agree with that number.
    if (global.number_entry > mLimits.mMaxEntries)
        return Fail("Mod has %llu entries; a mod may have %u", static_cast<unsigned long long>(global.number_entry),
                    mLimits.mMaxEntries);
    mFolderHandle = std::make_unique<ConfinedFolder>(mFolder);
    if (!mFolderHandle->IsOpen())
        return Fail("Failed to create mod folder [%s]", mFolder.c_str());
    if (unzGoToFirstFile(mArchive.get()) != UNZ_OK)
        return Fail("unzGoToFirstFile failed.");
    for (;;)
    {
        if (++mEntries > mLimits.mMaxEntries)
            return Fail("Mod has more than %u entries", mLimits.mMaxEntries);
        if (!Entry())
            return false;
        const int next = unzGoToNextFile(mArchive.get());
        if (next == UNZ_END_OF_LIST_OF_FILE)
            return true;
        if (next != UNZ_OK)
            return Fail("Error retrieving file info.");
    }
}

bool Unzipper::Entry()
{
    unzFile archive = mArchive.get();
    unz_file_info64 info;
    char rawName[kMaxModEntryNameBytes + 1] = {};
    if (unzGetCurrentFileInfo64(archive, &info, rawName, sizeof(rawName), nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail("Error retrieving file info.");
    // A name longer than the buffer arrives cut; a NUL inside it shortens it.
    const std::string raw(rawName, std::min<size_t>(info.size_filename, kMaxModEntryNameBytes));
    const std::string shown = PrintableModText(raw);
    // raw was built with an explicit length, so a NUL inside the name is still there to be found.
    if (info.size_filename > kMaxModEntryNameBytes || raw.find('\0') != std::string::npos)
        return Fail("Mod contains invalid filename [%s]. File names may not be longer than %zu bytes or hold NUL",
                    shown.c_str(), kMaxModEntryNameBytes);
    if (!raw.empty() && raw[0] == '.')
        return Fail("Mod contains invalid filename [%s]. File names may not start with '.'", shown.c_str());
    std::string name;
    bool isFolder = false;
    const char* reason = "";
    if (!NormaliseModEntryName(raw, name, isFolder, reason))
        return Fail("Mod contains invalid filename [%s]. %s", shown.c_str(), reason);

    const uint64_t declared = info.uncompressed_size;
    // Each declared size is held under its own ceiling before it is added, then the sum is tested.
    // With the default ceilings two entries of 600 MiB pass singly, but the second brings the
    // total to 1200 MiB and fails.
    if (declared > mLimits.mMaxEntryBytes ||
        !IsPlausibleZipEntrySize(declared, info.compressed_size, info.compression_method))
        return Fail("Mod entry [%s] claims %llu bytes from %llu packed; that cannot be unpacked", shown.c_str(),
                    static_cast<unsigned long long>(declared), static_cast<unsigned long long>(info.compressed_size));
    mTotalBytes += declared;
    if (mTotalBytes > mLimits.mMaxTotalBytes)
        return Fail("Mod unpacks to more than %llu bytes", static_cast<unsigned long long>(mLimits.mMaxTotalBytes));
    if (isFolder)
    {
        if (declared != 0)
            return Fail("Mod contains invalid filename [%s]. A folder holds no bytes", shown.c_str());
        if (!EnsurePathExists(mFolder, name + "/"))
            return Fail("Could not create folders for file [%s] [%s]", mFolder.c_str(), shown.c_str());
        return true;
    }
    // Bit 0: encrypted, which the mod format does not know.
    if ((info.flag & 1) != 0 || unzOpenCurrentFile(archive) != UNZ_OK)
        return Fail("Error opening %s", shown.c_str());
    // Closes the entry on each early return below. Close clears open first, so the destructor does
    // not close a second time, and hands back the result that the destructor drops.
    struct CurrentCloser
    {
        unzFile archive;
        bool open = true;
        int Close()
        {
            open = false;
            return unzCloseCurrentFile(archive);
        }
        ~CurrentCloser()
        {
            if (open)
                unzCloseCurrentFile(archive);
        }
    } current{archive};

    // Entries whose data share bytes inflate the archive without limit.
    const uint64_t start = unzGetCurrentFileZStreamPos64(archive);
    const uint64_t end = start + info.compressed_size;
    // Data follows a local header, so offset 0 means the position could not be read; end < start
    // catches a sum that wrapped.
    if (start == 0 || end < start || end > mZipSize)
        return Fail("Mod entry [%s] lies outside the archive", shown.c_str());
    // The stored ranges do not overlap, so only the neighbours matter. With 100-200 stored, a new
    // 150-180 finds no later range starting below 180, but the previous one ends at 200, past 150,
    // and the entry is refused. The test for an equal start catches an empty range, such as
    // 100-100, that the first test misses.
    auto after = mRanges.lower_bound(start);
    const bool overlapsNext = after != mRanges.end() && after->first < end;
    const bool overlapsPrevious = after != mRanges.begin() && std::prev(after)->second > start;
    if (overlapsNext || overlapsPrevious || (after != mRanges.end() && after->first == start))
        return Fail("Mod entry [%s] overlaps another entry", shown.c_str());
    mRanges[start] = end;

    if (!EnsurePathExists(mFolder, name))
        return Fail("Could not create folders for file [%s] [%s]", mFolder.c_str(), shown.c_str());
    const std::string path = mFolder + "/" + name;
    LogMessage(LOG_INFO, LOG_GENERAL, "WriteModFile [%s] %llu bytes", PrintableModText(path).c_str(),
               static_cast<unsigned long long>(declared));
    NewFile file = mFolderHandle->CreateNewFile(name);
    if (!file.IsOpen())
        return Fail("Could not open file for write [%s]", PrintableModText(path).c_str());
    uint64_t delivered = 0;
    for (;;)
    {
        const int n = unzReadCurrentFile(archive, mPiece.data(), static_cast<unsigned>(mPiece.size()));
        if (n < 0)
            return Fail("Error reading file %s", shown.c_str());
        if (n == 0)
            break;
        delivered += static_cast<uint64_t>(n);
        // A surplus piece is not written: the loop stops and the size test below fails the entry.
        // With 100000 declared and 65536-byte pieces the reads give 65536, 34464 and 0.
        if (delivered > declared)
            break;
        size_t written = 0;
        if (!file.WriteAll(mPiece.data(), static_cast<size_t>(n), written))
            return Fail("Couldn't write %d bytes to file [%s], wrote %zu", n, PrintableModText(path).c_str(), written);
    }
    if (delivered != declared)
        return Fail("Decompressed size of [%s] does not match expected size (%llu != %llu)", shown.c_str(),
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(declared));
    // minizip compares the CRC-32 when an entry read to its end is closed, so this result decides
    // whether the bytes written count.
    if (current.Close() != UNZ_OK)
        return Fail("Error reading file %s", shown.c_str());
    return true;
}
} // namespace

// Folds the separators first so that the later tests need to know '/' only: "a\..\b" becomes
// "a/../b" and is refused. On false, name may be half converted and must not be used; reason is
// set only then and points to a literal.
bool NormaliseModEntryName(const std::string& raw, std::string& name, bool& folder, const char*& reason)
{
    name = raw;
    folder = false;
    for (char& c : name)
    {
        if (c == '\\')
            c = '/';
        if (IsControlByte(static_cast<unsigned char>(c)))
        {
            reason = "File names may not hold control characters";
            return false;
        }
        // The file layer reads "NAME:" as a mount or drive, so a colon could
        // name a place beside the mod folder instead of inside it.
        if (c == ':')
        {
            reason = "File names may not hold ':'";
            return false;
        }
    }
    if (name.size() > kMaxModEntryNameBytes)
    {
        reason = "File names may not be longer than 260 bytes";
        return false;
    }
    if (!name.empty() && name[0] == '/')
    {
        reason = "File names may not be absolute";
        return false;
    }
    // Only one slash is taken off, so "a//" becomes "a/" and fails below on its empty last part.
    if (!name.empty() && name.back() == '/')
    {
        folder = true;
        name.pop_back();
    }
    // The last part is checked before the return, and an empty name counts as one empty part, so
    // it is refused.
    size_t start = 0;
    for (;;)
    {
        const size_t slash = name.find('/', start);
        const std::string component =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..")
        {
            reason = "File names may not have empty, '.' or '..' parts";
            return false;
        }
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool UnzipMod(const std::string& folder, const void* zip, size_t size, const ModUnpackLimits& limits)
{
    return Unzipper(folder, zip, size, limits).Run();
}

std::string PrintableModText(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown)
        if (IsControlByte(static_cast<unsigned char>(c)))
            c = '?';
    return shown;
}
