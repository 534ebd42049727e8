/*
 * Loads textures and effects from disk for their managers, reloads a texture in place and lists
 * what is loaded. Both texture paths parse the header with a memory reader and hand the bytes left
 * after it to the renderer as mip data. On failure Create deletes the half-made object and returns
 * null, while Reload works on the live object under its existing handle. Buffers cannot be loaded
 * by name, so their Create only reports the call and returns null.
 */
#include "renderlib/rendermanagers.h"

#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"
#include "util/datastream.h"

HWTexture* TextureManager::Create(const char* path)
{
    Renderer& renderer = GetRenderer();
    FileHandle* file = FileOpen(path, FILE_MODE_BINARY);
    HWTexture* texture = nullptr;
    if (FileGetStatus(file) == FILE_STATUS_READY)
    {
        MemoryReader reader(FileGetSize(file), FileGetData(file));
        texture = new HWTexture(path);
        // The order matters: reading the header moves the reader, so only afterwards do the
        // remaining size and the position describe the mip data. A failed step ends the chain, so
        // no storage is requested for a texture that failed its check.
        const bool ok =
            texture->DeserializeHeader(reader, 0) &&
            texture->CheckTexture(reader.GetRemaining(), static_cast<uint32_t>(renderer.GetMaxTextureSize())) &&
            renderer.InitializeTexture(texture, reader.GetRemaining(), reader.GetData() + reader.GetPosition());
        if (!ok)
        {
            delete texture;
            texture = nullptr;
        }
    }
    if (!texture)
        LogMessage(LOG_ERROR, LOG_RENDER, "Could not load texture %s", path);
    FileClose(file);
    return texture;
}

bool TextureManager::Reload(ResourceHandle handle)
{
    if (!IsValid(handle))
        return false;
    Renderer& renderer = GetRenderer();
    HWTexture* texture = GetResource(handle);
    // The registered name doubles as the path, so a texture made from memory under a name that is
    // no file fails to open and stays unchanged.
    const char* path = mResources[handle].mName.c_str();
    FileHandle* file = FileOpen(path, FILE_MODE_BINARY);
    bool ok = false;
    // The whole file is checked before the texture changes, so a refused
    // one leaves it drawing what it drew.
    if (FileGetStatus(file) == FILE_STATUS_READY &&
        IsDrawableTextureFile(FileGetData(file), FileGetSize(file),
                              static_cast<uint32_t>(renderer.GetMaxTextureSize())))
    {
        MemoryReader reader(FileGetSize(file), FileGetData(file));
        ok = texture->DeserializeHeader(reader, 0) &&
             renderer.UpdateTexture(texture, reader.GetRemaining(), reader.GetData() + reader.GetPosition());
    }
    if (!ok)
        LogMessage(LOG_ERROR, LOG_RENDER, "Could not reload texture %s; it stays as it was", path);
    FileClose(file);
    return ok;
}

void TextureManager::DumpTextureList(FILE* out) const
{
    if (!out)
        out = stdout;
    fprintf(out, "Filename,Size,Num_Mips,RefCount\n");
    for (const ResourceRecord& rec : mResources)
    {
        if (!rec.mResource)
            continue;
        fprintf(out, "%s,%llu,%d,%d\n", rec.mResource->GetName().c_str(),
                static_cast<unsigned long long>(rec.mResource->GetTotalDataSize()),
                static_cast<int>(rec.mResource->NumMips()), static_cast<int>(rec.mRefCount));
    }
}

VertexBuffer* VertexBufferManager::Create(const char* name)
{
    BreakLogged("renderlib/VertexBufferManager", 20, nullptr);
    return nullptr;
}

HWBuffer* IndexBufferManager::Create(const char* name)
{
    BreakLogged("renderlib/IndexBufferManager", 20, nullptr);
    return nullptr;
}

HWEffect* EffectManager::Create(const char* path)
{
    // Outside a frame the build is only queued, so an effect returned here may still fail to build
    // later; BeginFrame then returns false.
    HWEffect* effect = new HWEffect(path);
    // A file that is missing or malformed, or a program that does not build
    // when built at once, leaves nothing registered.
    if (!effect->IsLoaded() || !GetRenderer().InitializeEffect(effect))
    {
        delete effect;
        return nullptr;
    }
    return effect;
}
