#pragma once

// The renderer's six resource managers.

// The resource types are complete here: the managers destroy them.
#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/renderresourcemanager.h"
#include "renderlib/vertexdescription.h"

#include <cstdio>

// Textures loaded from VTEX files by path.
class TextureManager : public RenderResourceManager<HWTexture>
{
public:
    explicit TextureManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "TEX"; }

    // Writes "Filename,Size,Num_Mips,RefCount" and a line per texture to the
    // file, or to standard output when there is none.
    void DumpTextureList(FILE* out) const;

    // Reads the live texture's file again and replaces its contents under
    // the same handle, so every holder draws the file as it is now (its size
    // and format may change). A file that is missing or not a drawable
    // texture keeps the texture as it was; false then (logged).
    bool Reload(ResourceHandle handle);

protected:
    HWTexture* Create(const char* path) override;
};

class VertexBufferManager : public RenderResourceManager<VertexBuffer>
{
public:
    explicit VertexBufferManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "VBUF"; }

protected:
    // Buffers have no file: a load by name is a programming error.
    VertexBuffer* Create(const char* name) override;
};

class IndexBufferManager : public RenderResourceManager<HWBuffer>
{
public:
    explicit IndexBufferManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "IBUF"; }

protected:
    HWBuffer* Create(const char* name) override;
};

class VertexDescriptionManager : public RenderResourceManager<VertexDescription>
{
public:
    explicit VertexDescriptionManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "VDESC"; }
};

// Effects loaded from effect files by path.
class EffectManager : public RenderResourceManager<HWEffect>
{
public:
    explicit EffectManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "VFX"; }

protected:
    HWEffect* Create(const char* path) override;
};

class RenderTargetManager : public RenderResourceManager<RenderTarget>
{
public:
    explicit RenderTargetManager(Renderer& renderer) : RenderResourceManager(renderer) {}
    const char* GetTypeName() const override { return "RenderTarget"; }
};
