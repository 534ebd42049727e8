/*
 * Turns the entries of a zip package into textures, one after another in archive order, and keeps
 * their handles together as one bank. Create drives LoadPackage, which stops at the first failure
 * and leaves the handles gathered so far in the bank, so the caller must give them back. Failure,
 * release and destruction share UnloadTextures for this.
 */
#include "renderlib/texturebank.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"

#include "systemlib/filesystem/zipentrysize.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "util/ziputil.h"

#include <algorithm>

TextureBank::~TextureBank()
{
    // Banks still held give their textures back before the orphan report.
    for (ResourceRecord& rec : mResources)
        if (rec.mResource)
            UnloadTextures(*rec.mResource);
}

void TextureBank::UnloadTextures(TextureBankEntry& bank)
{
    for (ResourceHandle handle : bank.mTextures)
        mRenderer.GetTextureManager()->Unload(handle);
    // Emptying the list keeps a second call on the same bank from unloading a handle twice.
    bank.mTextures.clear();
}

TextureBankEntry* TextureBank::Create(const char* path)
{
    TextureBankEntry* bank = new TextureBankEntry();
    if (!LoadPackage(*bank, mRenderer, path))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Error loading %s", path);
        // A load that fails at the third entry has already put two textures in the bank. Deleting
        // the bank frees only the list of handles, so they are unloaded first.
        UnloadTextures(*bank);
        delete bank;
        return nullptr;
    }
    return bank;
}

void TextureBank::Release(ResourceHandle handle)
{
    // The textures go first, while the record still leads to the bank. The handle must name a
    // record that holds one, since it is dereferenced without a check.
    UnloadTextures(*mResources[handle].mResource);
    ResourceManager<TextureBankEntry>::Release(handle);
}

namespace
{
// Reads the archive's current entry into a buffer sized by its directory
// record, once that size is judged plausible for what the archive holds.
bool ReadCurrentEntry(unzFile archive, const unz_file_info64& info, const char* name, std::vector<uint8_t>& data)
{
    // Tested before the resize below, which would otherwise allocate whatever size the archive
    // claims.
    if (!IsPlausibleZipEntrySize(info.uncompressed_size, info.compressed_size,
                                 static_cast<uint32_t>(info.compression_method)))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Error reading file %s", name);
        return false;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Error opening %s", name);
        return false;
    }
    data.resize(static_cast<size_t>(info.uncompressed_size));
    const int read = data.empty() ? 0 : unzReadCurrentFile(archive, data.data(), static_cast<unsigned>(data.size()));
    // A CRC that does not match shows at the close.
    const int closed = unzCloseCurrentFile(archive);
    // A short read fails too: 4000 bytes from an entry recorded as 4096 is an error. The sign is
    // tested before the cast, which would turn a negative error code into a huge size.
    if (read < 0 || static_cast<size_t>(read) != data.size() || closed != UNZ_OK)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Error reading file %s", name);
        return false;
    }
    return true;
}
} // namespace

bool TextureBank::LoadPackage(TextureBankEntry& bank, Renderer& renderer, const char* path)
{
    FileHandle* file = FileOpen(path, FILE_MODE_BINARY);
    if (FileGetStatus(file) != FILE_STATUS_READY)
    {
        FileClose(file);
        return false;
    }
    // The archive is opened on the file's own data, so the file is closed only after the archive.
    unzFile archive = unzOpenMemory(FileGetData(file), FileGetSize(file));
    bool ok = archive != nullptr && unzGoToFirstFile(archive) == UNZ_OK;
    if (ok)
    {
        unz_global_info64 global = {};
        unzGetGlobalInfo64(archive, &global);
        // The count is the archive's word; the handles grow as entries are read.
        bank.mTextures.reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 1024)));
        std::vector<uint8_t> data;
        for (int step = UNZ_OK; ok && step == UNZ_OK; step = unzGoToNextFile(archive))
        {
            // The reader does not end a name that fills the buffer; the last byte stays 0.
            char name[129] = {};
            unz_file_info64 info = {};
            if (unzGetCurrentFileInfo64(archive, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            {
                LogMessage(LOG_ERROR, LOG_GENERAL, "Error retrieving file info for %s", path);
                ok = false;
                break;
            }
            if (!ReadCurrentEntry(archive, info, name, data))
            {
                ok = false;
                break;
            }
            const ResourceHandle handle =
                renderer.CreateTextureFromMemory(static_cast<uint32_t>(data.size()), data.data(), name);
            if (handle == INVALID_RESOURCE_HANDLE)
            {
                ok = false;
                break;
            }
            bank.mTextures.push_back(handle);
        }
    }
    if (archive)
        unzClose(archive);
    FileClose(file);
    return ok;
}
