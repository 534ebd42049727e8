// libFuzzer target: any bytes as one workshop mod's archive, unpacked from
// memory into a fresh folder. It must never crash, write outside the
// folder, or allocate or write more than the ceilings allow.
#include "networklib/workshop/modunpack.h"
#include "systemlib/folders.h"
#include "systemlib/userfolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
std::string Root()
{
    static const std::string root = [] {
        const char* documents = getenv(kDocumentsEnvOverride);
        std::string folder = std::string(documents ? documents : "/tmp") + "/fuzz_mods";
        mkdir(folder.c_str(), 0755);
        return folder;
    }();
    return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = Root() + "/workshop-1";
    DeleteDirectory(folder);
    if (mkdir(folder.c_str(), 0755) != 0)
        return 0;
    ModUnpackLimits limits;
    limits.mMaxEntryBytes = 1 << 20;
    limits.mMaxTotalBytes = 4 << 20;
    limits.mMaxEntries = 256;
    limits.mPieceBytes = 4096;
    UnzipMod(folder, data, size, limits);
    // Whatever the archive said, only the mod folder holds anything.
    std::vector<std::string> folders, files;
    ListFolderEntries(Root(), folders, files);
    if (folders.size() != 1 || !files.empty())
        abort();
    DeleteDirectory(folder);
    return 0;
}
