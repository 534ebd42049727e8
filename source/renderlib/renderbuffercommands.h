#pragma once

// The deferred resource commands of the renderer. A command owns the copies
// it holds and frees them with itself.

#include "renderlib/renderbuffer.h"

#include <cstdint>
#include <memory>

class HWTexture;
class HWEffect;
class VertexBuffer;

// Fills a vertex buffer created outside a frame.
class CreateVBCommand : public RenderBufferCommand
{
public:
    CreateVBCommand(VertexBuffer* buffer, const void* data, uint32_t size);
    bool Execute(Renderer& renderer) override;
    const char* GetName() const override { return "CreateVB"; }
    bool Uses(const void* resource) const override { return resource == mBuffer; }

private:
    VertexBuffer* mBuffer;
    std::unique_ptr<uint8_t[]> mData;
};

// Gives a texture its first GL storage from mip data.
class InitializeTextureCommand : public RenderBufferCommand
{
public:
    InitializeTextureCommand(HWTexture* texture, uint32_t size, const void* data);
    bool Execute(Renderer& renderer) override;
    const char* GetName() const override { return "InitializeTexture"; }
    bool Uses(const void* resource) const override { return resource == mTexture; }

protected:
    HWTexture* mTexture;
    uint32_t mSize;
    std::unique_ptr<uint8_t[]> mData;
};

// Replaces a texture's GL storage with new mip data. The data is a copy: the
// caller may free or reuse its buffer as soon as the update is queued.
class UpdateTextureCommand : public InitializeTextureCommand
{
public:
    using InitializeTextureCommand::InitializeTextureCommand;
    bool Execute(Renderer& renderer) override;
    const char* GetName() const override { return "UpdateTexture"; }
};

// Compiles and links an effect loaded outside a frame.
class InitializeEffectCommand : public RenderBufferCommand
{
public:
    explicit InitializeEffectCommand(HWEffect* effect) : mEffect(effect) {}
    bool Execute(Renderer& renderer) override;
    const char* GetName() const override { return "InitializeEffect"; }
    bool Uses(const void* resource) const override { return resource == mEffect; }

private:
    HWEffect* mEffect;
};
