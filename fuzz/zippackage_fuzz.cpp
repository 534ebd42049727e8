// libFuzzer target: any bytes as a zip package. Mounting it and reading every
// entry it names, whole and as a stream, must never crash, over-read or
// allocate what the archive merely claims.
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zip.h>

namespace
{
std::string PackagePath()
{
    static const std::string path = [] {
        const char* documents = getenv(kDocumentsEnvOverride);
        std::string folder = documents ? documents : "/tmp";
        return folder + "/fuzz_package.zip";
    }();
    return path;
}

// The entry names as libzip itself lists them, so the reads aim at real entries.
std::vector<std::string> EntryNames(const std::string& path)
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
            names.emplace_back(name);
    zip_discard(archive);
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = PackagePath();
    if (FILE* file = fopen(path.c_str(), "wb"))
    {
        fwrite(data, 1, size, file);
        fclose(file);
    }
    InitializeFileSystem();
    // A refused mount leaves the file system with its caller.
    ZipFileSystem* package = new ZipFileSystem();
    if (!RegisterFileSystem(package, "DEV=" + path, true))
        delete package;
    else
    {
        for (const std::string& name : EntryNames(path))
        {
            if (FileHandle* whole = FileOpen(name.c_str(), FILE_MODE_BINARY))
            {
                if (FileGetStatus(whole) == FILE_STATUS_READY && FileGetSize(whole) > 0)
                    (void)FileGetData(whole)[FileGetSize(whole) - 1];
                FileClose(whole);
            }
            if (FileHandle* stream = FileOpenStream(name.c_str(), FILE_MODE_TEXT, HashedString("DEV")))
            {
                char line[256];
                for (int i = 0; i < 16 && FileReadLine(stream, line, sizeof(line)); ++i)
                {
                }
                // The rest in pieces: never more than the entry claims.
                static char piece[4096];
                for (int i = 0; i < 64 && FileGetStatus(stream) == FILE_STATUS_READY; ++i)
                {
                    FileRead(stream, sizeof(piece), piece);
                    if (FileGetBytesTransferred(stream) == 0)
                        break;
                    if (FileGetPosition(stream) > FileGetSize(stream))
                        abort();
                }
                FileClose(stream);
            }
        }
    }
    ShutdownFileSystem();
    return 0;
}
