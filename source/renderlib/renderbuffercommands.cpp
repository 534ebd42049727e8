#include "renderlib/renderbuffercommands.h"

#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/renderer.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/datastream.h"

#include <cstring>

namespace
{
std::unique_ptr<uint8_t[]> Copy(const void* data, uint32_t size)
{
    if (!data || size == 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    memcpy(copy.get(), data, size);
    return copy;
}
} // namespace

CreateVBCommand::CreateVBCommand(VertexBuffer* buffer, const void* data, uint32_t size)
    : mBuffer(buffer), mData(Copy(data, size))
{
}

bool CreateVBCommand::Execute(Renderer& renderer)
{
    return mBuffer->Upload(mData.get());
}

InitializeTextureCommand::InitializeTextureCommand(HWTexture* texture, uint32_t size, const void* data)
    : mTexture(texture), mSize(data ? size : 0), mData(Copy(data, size))
{
    // Block-compressed formats cannot be given storage without their blocks.
    VASSERT((mData != NULL && mSize != 0) || (texture->GetPixelFormat() != PixelFormat::BC3));
}

bool InitializeTextureCommand::Execute(Renderer& renderer)
{
    // A texture the driver refuses (a compressed format it lacks, a size past
    // its limit) is logged and stays invalid, drawing as no texture: one
    // asset must not end the game. The frame goes on.
    MemoryReader reader(mSize, mData.get());
    if (!mTexture->DeserializeTexture(reader, renderer.GetUseSmallTextures()))
        LogMessage(LOG_ERROR, LOG_RENDER, "The texture %s (%ux%u) could not be created; it draws as no texture",
                   mTexture->GetName().c_str(), mTexture->GetWidth(), mTexture->GetHeight());
    return true;
}

bool UpdateTextureCommand::Execute(Renderer& renderer)
{
    mTexture->ReleaseTexture();
    return InitializeTextureCommand::Execute(renderer);
}

bool InitializeEffectCommand::Execute(Renderer& renderer)
{
    // A program that does not build is logged and draws nothing; the frame goes on.
    mEffect->Initialize();
    return true;
}
