#pragma once

// The one drawing object of the program. It owns the GL state cache, the
// shader constants, the deferred resource commands and the six resource
// managers that hand out handles for textures, vertex descriptions, vertex
// and index buffers, effects and render targets. Everything else holds
// handles and calls the renderer. Main thread only.

#include "renderlib/packedcolour.h"
#include "renderlib/renderbuffer.h"
#include "renderlib/renderstate.h"
#include "renderlib/shaderconstantset.h"

#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <list>

struct Matrix4;
class HWTexture;
class HWEffect;
class VertexBuffer;
class TextureManager;
class VertexBufferManager;
class IndexBufferManager;
class VertexDescriptionManager;
class EffectManager;
class RenderTargetManager;

// The primitive of a draw: an index into the primitive table.
enum Primitive : uint32_t
{
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINE_STRIP = 1,
    PRIMITIVE_LINE_LOOP = 2,
    PRIMITIVE_LINES = 3,
    PRIMITIVE_TRIANGLE_STRIP = 4,
    PRIMITIVE_TRIANGLE_FAN = 5,
    PRIMITIVE_TRIANGLES = 6,
};

// Render-buffer kinds of CreateRenderBuffer, combinable.
enum RenderBufferFlags : uint32_t
{
    RENDER_BUFFER_DEPTH = 1,
    RENDER_BUFFER_STENCIL = 2,
};

// Usage of a vertex buffer.
enum BufferType : uint32_t
{
    BUFFER_STATIC = 9,
    BUFFER_STREAM = 10,
    BUFFER_DYNAMIC = 12,
};

// Draws collected away from the renderer (a batch) and not yet sent to GL.
// The renderer sends them before any state change or draw of its own, so
// they land in the order they were made whoever draws next.
class PendingDraws
{
public:
    virtual void DrawPending() = 0;

protected:
    ~PendingDraws() = default;
};

class Renderer : public PolymorphicBase
{
public:
    using EndFrameFunction = void (*)(void* object);

    // commandReserve: room kept in each deferred-command list.
    explicit Renderer(uint32_t commandReserve = 0);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Shows a fatal graphics error to the user.
    virtual void ShowError(const char* title, const char* text) = 0;
    // Sends the pending masks, stencil and depth state to GL; every draw runs it first.
    virtual void ApplyState();

    // Life cycle. InitializeOnMainThread needs a current context and a loaded
    // GL table; it logs the GL strings, extensions and limits and puts GL in
    // its default state. Initialize creates the managers and the constants.
    bool InitializeOnMainThread(void* window);
    bool Initialize();
    // Waits for GL, then deletes the constants and the managers.
    void Shutdown();

    // Frame. BeginFrame resets the state and the constants and runs the
    // resource commands queued since the previous frame; false when one failed.
    bool BeginFrame();
    void EndFrame();
    void AddEndFrameCallback(void* object, EndFrameFunction function);
    // Removes the first entry with this object and function.
    void RemoveEndFrameCallback(void* object, EndFrameFunction function);
    // Destroys every resource waiting for release (render targets wait for the frame end).
    void ReleaseAll();

    // Resources. Inside a frame the GL work runs at once; outside one it is
    // queued for the next BeginFrame.
    ResourceHandle CreateVertexBuffer(uint32_t type, uint32_t count, uint32_t stride, const void* data);
    // Gives a vertex buffer new contents of count elements of its stride
    // inside a frame; its GL storage is orphaned, so draws already made from
    // it keep what they read. False when the handle names no buffer or GL
    // refused.
    bool RefillVertexBuffer(ResourceHandle handle, uint32_t count, const void* data);
    // A texture from a VTEX image in memory, registered under the name (an
    // existing name gains a reference); INVALID_RESOURCE_HANDLE when the data
    // is not a usable texture.
    ResourceHandle CreateTextureFromMemory(uint32_t size, const void* data, const char* name);
    // Gives a texture its GL storage from mip data (size 0 or null: none).
    bool InitializeTexture(HWTexture* texture, uint32_t size, const void* data);
    // Queues new mip data for a texture; the data is copied, so the caller
    // may free it at once.
    bool UpdateTexture(HWTexture* texture, uint32_t size, const void* data);
    // Compiles and links an effect (at once or queued). False when done at
    // once and it failed.
    bool InitializeEffect(HWEffect* effect);
    // A GL render buffer (RenderBufferFlags), or 0xFFFFFFFF.
    uint32_t CreateRenderBuffer(uint32_t flags, uint32_t width, uint32_t height);
    void DeleteRenderBuffer(uint32_t id);
    ResourceHandle CreateRenderTarget(ResourceHandle colourTexture, uint32_t depthBuffer, uint32_t stencilBuffer);
    void ReleaseRenderTarget(ResourceHandle handle);

    // Draw state, recorded and applied by the next draw.
    void SetVertexBuffer(ResourceHandle handle)
    {
        FlushPendingDraws();
        mState.mPendingVertexBuffer = handle;
    }
    void SetVertexDescription(ResourceHandle handle)
    {
        FlushPendingDraws();
        mState.mPendingVertexDescription = handle;
    }
    void SetEffect(ResourceHandle handle)
    {
        FlushPendingDraws();
        mState.mPendingEffect = handle;
    }
    void SetColourWriteEnabled(bool enabled)
    {
        FlushPendingDraws();
        mState.mPendingColourWrite = enabled;
    }
    void SetStencilWriteEnabled(bool enabled)
    {
        FlushPendingDraws();
        mState.mPendingStencilWrite = enabled;
    }
    void SetDepthWriteEnabled(bool enabled);
    void SetDepthTest(uint32_t function);
    void SetStencilOp(uint32_t stencilFail, uint32_t depthFail, uint32_t depthPass);
    void SetStencilFunc(uint32_t function, uint32_t reference, uint32_t mask);
    void SetClearColour(PackedColour colour)
    {
        FlushPendingDraws();
        mState.mClearColour = colour;
    }
    // State that goes to GL at once, when it changes.
    void SetBlendMode(uint32_t mode);
    void SetCullMode(uint32_t mode);
    // An invalid handle unbinds the sampler.
    void SetTexture(uint32_t sampler, ResourceHandle handle);
    // 0 repeat, 1 and 3 clamp to edge, 2 mirrored repeat.
    void SetTextureAddressMode(uint32_t sampler, uint32_t mode);
    void SetTextureAddressModeUV(uint32_t sampler, uint32_t modeU, uint32_t modeV);
    // Filters 0 nearest, 1 linear; mip filter 0 none, 1 nearest, 2 linear.
    void SetTextureFilter(uint32_t sampler, uint32_t magFilter, uint32_t minFilter, uint32_t mipFilter);

    // Drawing and targets.
    void Clear();
    void Draw(uint32_t firstVertex, uint32_t primitive);
    void DrawWithWorldMatrix(const Matrix4& world, uint32_t firstVertex, uint32_t primitive);
    void DrawRangeWithWorldMatrix(const Matrix4& world, uint32_t firstVertex, uint32_t count, uint32_t primitive);
    void DrawRange(uint32_t firstVertex, uint32_t count, uint32_t primitive);
    // Clear mode 0 none, 1 colour, depth and stencil, 2 colour, 3 depth and stencil.
    void SetRenderTarget(ResourceHandle handle, uint32_t clearMode);
    void ResetRenderTarget();

    // Shader constants; every push takes the next stamp.
    void PushShaderConstant(uint32_t index, uint32_t numFloats, const float* data);
    void PopShaderConstant(uint32_t index);
    void PushShaderConstantByName(uint32_t nameHash, uint32_t numFloats, const float* data);
    void PopShaderConstantByName(uint32_t nameHash);
    // Pushes the matrix transposed, as GL reads it.
    void PushShaderConstantMatrix(uint32_t nameHash, const Matrix4& matrix);
    void PushShaderConstantMatrixByIndex(uint32_t index, const Matrix4& matrix);

    // The window manager keeps these equal to the window's size.
    void SetBackBufferSize(uint32_t width, uint32_t height);
    uint32_t GetBackBufferWidth() const { return mBackBufferWidth; }
    uint32_t GetBackBufferHeight() const { return mBackBufferHeight; }
    // Textures loaded afterwards leave out their largest mip when they can.
    void SetUseSmallTextures(bool small) { mUseSmallTextures = small; }
    bool GetUseSmallTextures() const { return mUseSmallTextures; }
    bool HasRenderContext() const { return mRenderContext; }
    int32_t GetMaxTextureSize() const { return mMaxTextureSize; }

    TextureManager* GetTextureManager() const { return mTextureManager; }
    VertexBufferManager* GetVertexBufferManager() const { return mVertexBufferManager; }
    IndexBufferManager* GetIndexBufferManager() const { return mIndexBufferManager; }
    VertexDescriptionManager* GetVertexDescriptionManager() const { return mVertexDescriptionManager; }
    EffectManager* GetEffectManager() const { return mEffectManager; }
    RenderTargetManager* GetRenderTargetManager() const { return mRenderTargetManager; }
    ShaderConstantSet* GetShaderConstants() const { return mConstants; }
    RenderState& GetRenderState() { return mState; }
    RenderBuffer& GetRenderBuffer() { return mRenderBuffer; }
    ResourceHandle GetActiveFrameBuffer() const { return mActiveFrameBuffer; }
    ConstantStamp GetConstantStamp() const { return mConstantStamp; }

    // The draws the renderer sends before its next state change or draw;
    // null for none. Whoever sets it clears it when it goes.
    void SetPendingDraws(PendingDraws* pending) { mPendingDraws = pending; }
    PendingDraws* GetPendingDraws() const { return mPendingDraws; }
    void FlushPendingDraws()
    {
        if (PendingDraws* pending = mPendingDraws)
        {
            mPendingDraws = nullptr;
            pending->DrawPending();
        }
    }

    // Called by the managers just before a resource is destroyed: queued
    // commands that name it are dropped and cached bindings of it forgotten.
    void OnResourceDestroyed(const void* resource);

private:
    // Waits for GL to finish, when there is a GL.
    void FinishGL();
    void ApplyStateDefaults();
    void ResetFrameState();
    bool StartUpGL();
    void ClearColourOnly();
    // Full stencil and colour write masks before a clear.
    void OpenStencilWrites();
    void OpenColourWrites();
    void ClearDepthAndStencil();
    // The pending vertex buffer and effect, both set up for a draw; null when
    // either names nothing usable.
    VertexBuffer* PrepareDraw();
    VertexBuffer* ApplyVertexState(HWEffect* effect);
    void ActivateUnit(uint32_t unit);
    // Texture uploads bind their texture to the active unit; this binds back
    // what the cache says the unit holds.
    void RestoreActiveUnit();

    struct EndFrameCallback
    {
        void* mObject;
        EndFrameFunction mFunction;
    };

    uint32_t mBackBufferWidth = 0;
    uint32_t mBackBufferHeight = 0;
    bool mRenderContext = false;
    bool mUseSmallTextures = false;
    int32_t mMaxTextureSize = 0;
    RenderState mState;
    ShaderConstantSet* mConstants = nullptr;
    ConstantStamp mConstantStamp = 0;
    TextureManager* mTextureManager = nullptr;
    VertexDescriptionManager* mVertexDescriptionManager = nullptr;
    VertexBufferManager* mVertexBufferManager = nullptr;
    IndexBufferManager* mIndexBufferManager = nullptr;
    EffectManager* mEffectManager = nullptr;
    RenderTargetManager* mRenderTargetManager = nullptr;
    ResourceHandle mActiveFrameBuffer = 0;
    // Whether a render target is bound (its colour handle may be 0).
    bool mRenderTargetBound = false;
    std::list<EndFrameCallback> mEndFrameCallbacks;
    PendingDraws* mPendingDraws = nullptr;
    RenderBuffer mRenderBuffer;
};
