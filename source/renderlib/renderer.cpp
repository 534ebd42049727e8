/*
 * Owns the resource managers and the shader constants, and decides when GL work happens. Inside a
 * frame (mRenderContext set) new buffers, textures and effects are made at once; outside one they
 * become commands that the next BeginFrame runs. Initialize must come before the frame and
 * resource calls, and each BeginFrame needs its EndFrame so that the command list is free again.
 * Code that binds GL objects directly must also invalidate the matching mState entry, or a later
 * bind could be skipped as already done.
 */
#include "renderlib/renderer.h"

#include "renderlib/OpenGL/hwbuffer.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/renderbuffercommands.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

#include "mathlib/matrix4.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/datastream.h"

#include <cstdio>

namespace
{
// Swaps rows and columns: the element at row 0, column 3 moves from index 3 to index 12.
void Transposed(const Matrix4& m, float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = m.m[4 * r + c];
}
} // namespace

Renderer::Renderer(uint32_t commandReserve) : mRenderBuffer(commandReserve)
{
    mState.mClearColour = PackedColour(0, 0, 0, 255);
}

Renderer::~Renderer()
{
    // Shutdown nulls both pointers, so after an explicit Shutdown only FinishGL runs here.
    // Commands still queued are deleted unexecuted with mRenderBuffer.
    if (mTextureManager || mConstants)
        Shutdown();
    else
        FinishGL();
}

bool Renderer::Initialize()
{
    // Expects no managers to exist yet, since the pointers are overwritten.
    mTextureManager = new TextureManager(*this);
    mVertexBufferManager = new VertexBufferManager(*this);
    mIndexBufferManager = new IndexBufferManager(*this);
    mVertexDescriptionManager = new VertexDescriptionManager(*this);
    mEffectManager = new EffectManager(*this);
    mRenderTargetManager = new RenderTargetManager(*this);
    mConstants = new ShaderConstantSet();
    mState.Reset();
    ApplyStateDefaults();
    return true;
}

void Renderer::Shutdown()
{
    // GL work is finished while the managers still exist; they then go in the reverse order of
    // Initialize, render targets before the textures they name.
    FinishGL();
    delete mConstants;
    mConstants = nullptr;
    delete mRenderTargetManager;
    mRenderTargetManager = nullptr;
    delete mEffectManager;
    mEffectManager = nullptr;
    delete mVertexDescriptionManager;
    mVertexDescriptionManager = nullptr;
    delete mIndexBufferManager;
    mIndexBufferManager = nullptr;
    delete mVertexBufferManager;
    mVertexBufferManager = nullptr;
    delete mTextureManager;
    mTextureManager = nullptr;
}

bool Renderer::BeginFrame()
{
    // Draws left pending must go out before the state and constants they rely on are reset.
    FlushPendingDraws();
    mState.Reset();
    ApplyStateDefaults();
    mConstants->Reset();
    // Closing the list sends requests made from here on to the other list, so the one about to run
    // does not grow. It asserts that the other list was released by an EndFrame.
    mRenderBuffer.CloseWriteList();
    ResetFrameState();
    mRenderBuffer.AcquireReadList();
    // The first failing command stops the run and makes BeginFrame answer false; the commands left
    // over are deleted by ReleaseReadList in EndFrame.
    const bool ok = mRenderBuffer.Execute(*this);
    RestoreActiveUnit();
    return ok;
}

void Renderer::EndFrame()
{
    FlushPendingDraws();
    // Cleared before the callbacks, so that resources they create are queued for the next frame.
    mRenderContext = false;
    // A callback may remove itself; step past it before calling.
    for (auto it = mEndFrameCallbacks.begin(); it != mEndFrameCallbacks.end();)
    {
        const EndFrameCallback callback = *it++;
        // The iterator already rests on the next entry, so a callback may remove its own entry but
        // not the one after it.
        callback.mFunction(callback.mObject);
    }
    mRenderBuffer.ReleaseReadList();
}

void Renderer::AddEndFrameCallback(void* object, EndFrameFunction function)
{
    // Duplicates are kept: a pair added twice is called twice and needs two removals.
    mEndFrameCallbacks.push_back({object, function});
}

void Renderer::RemoveEndFrameCallback(void* object, EndFrameFunction function)
{
    for (auto it = mEndFrameCallbacks.begin(); it != mEndFrameCallbacks.end(); ++it)
    {
        // Object and function must both match. Only the first match goes, and an unknown pair
        // changes nothing.
        if (it->mObject == object && it->mFunction == function)
        {
            mEndFrameCallbacks.erase(it);
            return;
        }
    }
}

void Renderer::ReleaseAll()
{
    // Only releases already pending in these managers are carried out; the managers themselves
    // stay usable.
    LogMessage(LOG_INFO, LOG_RENDER, "ReleaseAll");
    mTextureManager->FlushPendingReleases();
    mEffectManager->FlushPendingReleases();
    mIndexBufferManager->FlushPendingReleases();
    mVertexBufferManager->FlushPendingReleases();
    mVertexDescriptionManager->FlushPendingReleases();
    LogMessage(LOG_INFO, LOG_RENDER, "ReleaseAll Finished");
}

void Renderer::OnResourceDestroyed(const void* resource)
{
    // Pending draws may still read it.
    if (mRenderContext)
        FlushPendingDraws();
    // Commands hold plain pointers, so one left in the queue would reach a destroyed resource at
    // the next BeginFrame.
    mRenderBuffer.DropCommandsFor(resource);
}

void Renderer::SetBackBufferSize(uint32_t width, uint32_t height)
{
    // Only records the size. A PrimaryRenderTarget made earlier keeps its old dimensions until its
    // Create runs again.
    mBackBufferWidth = width;
    mBackBufferHeight = height;
}

ResourceHandle Renderer::CreateVertexBuffer(uint32_t type, uint32_t count, uint32_t stride, const void* data)
{
    VertexBuffer* buffer = new VertexBuffer(type, count, stride);
    // The handle exists at once, even when the contents are only uploaded by the next BeginFrame.
    const ResourceHandle handle = mVertexBufferManager->Add(buffer);
    if (mRenderContext)
    {
        buffer->Upload(data);
        // The upload bound the new buffer behind the cache's back.
        mState.mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
    }
    else
    {
        const uint64_t bytes = buffer->GetByteSize();
        // The command copies the data, so the caller may free it on return. A byte size past 32
        // bits is passed as 0 instead of wrapping to a smaller number; the command then holds no
        // copy and uploads null.
        mRenderBuffer.AddCommand(new CreateVBCommand(buffer, data, bytes <= 0xFFFFFFFFu ? uint32_t(bytes) : 0));
    }
    return handle;
}

bool Renderer::RefillVertexBuffer(ResourceHandle handle, uint32_t count, const void* data)
{
    if (!mVertexBufferManager->IsValid(handle))
        return false;
    VertexBuffer* buffer = mVertexBufferManager->GetResource(handle);
    // Unlike creation, a refill is never queued: it happens at once, in or out of a frame.
    const bool ok = buffer->Refill(count, data);
    // The refill bound the buffer behind the cache's back.
    mState.mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
    return ok;
}

bool Renderer::InitializeTexture(HWTexture* texture, uint32_t size, const void* data)
{
    // Size and data count only together: 64 bytes with a null pointer become size 0, which asks
    // for storage without contents.
    if (size == 0 || data == nullptr)
    {
        size = 0;
        data = nullptr;
    }
    if (!mRenderContext)
    {
        mRenderBuffer.AddCommand(new InitializeTextureCommand(texture, size, data));
        // True here means queued, not created. If the command later fails, it logs the error and
        // the frame goes on.
        return true;
    }
    MemoryReader reader(size, data);
    const bool ok = texture->DeserializeTexture(reader, mUseSmallTextures);
    // Runs before the result is checked, so the active texture unit is restored on failure too.
    RestoreActiveUnit();
    if (!ok)
    {
        char text[256];
        snprintf(text, sizeof(text),
                 "Renderer::InitializeTexture failed while attempting to initialize a %ux%u texture",
                 texture->GetWidth(), texture->GetHeight());
        ShowError("Graphics Error", text);
    }
    return ok;
}

bool Renderer::UpdateTexture(HWTexture* texture, uint32_t size, const void* data)
{
    if (size == 0 || data == nullptr)
    {
        size = 0;
        data = nullptr;
    }
    // Queued even inside a frame, so the old contents stay until the next BeginFrame. The command
    // keeps its own copy of the data.
    mRenderBuffer.AddCommand(new UpdateTextureCommand(texture, size, data));
    return true;
}

ResourceHandle Renderer::CreateTextureFromMemory(uint32_t size, const void* data, const char* name)
{
    if (!name)
        name = "";
    MemoryReader reader(size, data);
    HWTexture* texture = new HWTexture(name);
    // The header is read and checked against the remaining bytes and the size limit before any GL
    // work. No manager holds the texture yet, so it is deleted directly.
    if (!texture->DeserializeHeader(reader, 0) ||
        !texture->CheckTexture(reader.GetRemaining(), static_cast<uint32_t>(mMaxTextureSize)))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Could not load texture %s", name);
        delete texture;
        return INVALID_RESOURCE_HANDLE;
    }
    // A name already held gains a reference; the new texture is dropped unused.
    if (mTextureManager->Find(name) != INVALID_RESOURCE_HANDLE)
        return mTextureManager->Add(texture, name);
    // Passes on what follows the header: if that took 20 of 1044 bytes, 1024 bytes from offset 20.
    if (!InitializeTexture(texture, reader.GetRemaining(), reader.GetData() + reader.GetPosition()))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Could not load texture %s", name);
        // Failure is reported only inside a frame, where nothing was queued, so no command still
        // points at the texture.
        delete texture;
        return INVALID_RESOURCE_HANDLE;
    }
    return mTextureManager->Add(texture, name);
}

bool Renderer::InitializeEffect(HWEffect* effect)
{
    if (!mRenderContext)
    {
        mRenderBuffer.AddCommand(new InitializeEffectCommand(effect));
        return true;
    }
    // Only this direct path reports a build failure; the queued command ignores the result.
    const bool ok = effect->Initialize();
    // Resolving the samplers made the program current behind the cache's back.
    mState.mAppliedEffect = INVALID_RESOURCE_HANDLE;
    return ok;
}

ResourceHandle Renderer::CreateRenderTarget(ResourceHandle colourTexture, uint32_t depthBuffer, uint32_t stencilBuffer)
{
    return mRenderTargetManager->Add(new RenderTarget(colourTexture, depthBuffer, stencilBuffer));
}

void Renderer::ReleaseRenderTarget(ResourceHandle handle)
{
    mRenderTargetManager->Unload(handle);
}

void Renderer::PushShaderConstant(uint32_t index, uint32_t numFloats, const float* data)
{
    // Draws collected so far must use the old value, so they go out before it changes. The pop
    // functions flush for the same reason.
    FlushPendingDraws();
    // Pushes by index and by name share one counter, so successive pushes carry different stamps.
    mConstants->PushValue(index, mConstantStamp++, numFloats, data);
}

void Renderer::PopShaderConstant(uint32_t index)
{
    FlushPendingDraws();
    mConstants->PopValue(index);
}

void Renderer::PushShaderConstantByName(uint32_t nameHash, uint32_t numFloats, const float* data)
{
    FlushPendingDraws();
    mConstants->PushByName(nameHash, mConstantStamp++, numFloats, data);
}

void Renderer::PopShaderConstantByName(uint32_t nameHash)
{
    FlushPendingDraws();
    const int32_t index = mConstants->FindIndex(nameHash);
    // The name must already be known to the constant set; a negative index would become a huge
    // unsigned one.
    VASSERT(index >= 0);
    mConstants->PopValue(static_cast<uint32_t>(index));
}

void Renderer::PushShaderConstantMatrix(uint32_t nameHash, const Matrix4& matrix)
{
    float transposed[16];
    Transposed(matrix, transposed);
    // Takes one entry of 16 floats, undone by a single PopShaderConstantByName with the same hash.
    PushShaderConstantByName(nameHash, 16, transposed);
}

void Renderer::PushShaderConstantMatrixByIndex(uint32_t index, const Matrix4& matrix)
{
    float transposed[16];
    Transposed(matrix, transposed);
    // Undone by PopShaderConstant with the same index.
    PushShaderConstant(index, 16, transposed);
}
