/*
 * Keeps the view and projection of each render layer and feeds those of the active layer to the
 * shaders, and owns the text, interface, sprite and debug drawers. InitializeOffMainThread must
 * succeed before the drawers and vertex layouts can be used. Each frame then starts with
 * BeginFrame, which overwrites all layer matrices, so a camera has to be set after it. Draws
 * belong between a matched push and pop of a layer, and Shutdown takes everything down in reverse
 * dependency.
 */
#include "renderlib/passes/gamerenderer.h"

#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/bitmapfontrenderer.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/passes/uirenderer.h"
#include "renderlib/scene/spritebatch.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/logger.h"
#include "systemlib/messagebox.h"

namespace
{
// Which matrix pair each layer refers to.
constexpr uint32_t kLayerPair[NUM_RENDER_LAYERS] = {0, 1, 1, 1, 1, 1, 2, 2, 3};
} // namespace

GameRenderer::GameRenderer(uint32_t commandReserve) : Renderer(commandReserve)
{
    for (uint32_t pair = 0; pair < 4; ++pair)
        mViews[pair] = mProjections[pair] = Matrix4::sIdentity;
    for (uint32_t layer = 0; layer < NUM_RENDER_LAYERS; ++layer)
    {
        // Layers hold pointers into the four pairs, not copies: a view written through layer 3
        // lands in mViews[1] and is at once the view of layers 1, 2, 4 and 5.
        mLayerView[layer] = &mViews[kLayerPair[layer]];
        mLayerProjection[layer] = &mProjections[kLayerPair[layer]];
    }
    for (ResourceHandle& effect : mPassDefaultEffects)
        effect = INVALID_RESOURCE_HANDLE;
    for (ResourceHandle& description : mVertexDescriptions)
        description = INVALID_RESOURCE_HANDLE;
}

GameRenderer::~GameRenderer()
{
    // The manager's presence stands for a renderer still running. The call has to be made here,
    // because this class's members are gone by the time the base destructor runs.
    if (GetVertexDescriptionManager())
        Shutdown();
}

// Serves both Shutdown and a repeated initialization, so each pointer and handle is reset for the
// next call to find empty. Users go before what they were given: the debug renderers hold the font
// manager and font renderer, and the font renderer holds the font manager.
void GameRenderer::DeleteDrawers()
{
    if (VertexBufferManager* buffers = GetVertexBufferManager())
        for (const StreamBuffer& stream : mStreamBuffers)
            buffers->Unload(stream.mBuffer);
    mStreamBuffers.clear();
    // Atlases and fonts give their textures back before the texture manager goes.
    for (DebugRenderer*& debug : mDebugRenderers)
    {
        delete debug;
        debug = nullptr;
    }
    delete mSpriteBatch;
    mSpriteBatch = nullptr;
    if (mEffectParamsAnimEffect != INVALID_RESOURCE_HANDLE)
        GetEffectManager()->Unload(mEffectParamsAnimEffect);
    mEffectParamsAnimEffect = INVALID_RESOURCE_HANDLE;
    delete mUIRenderer;
    delete mFontRenderer;
    delete mFontManager;
    delete mAtlasManager;
    mUIRenderer = nullptr;
    mFontRenderer = nullptr;
    mFontManager = nullptr;
    mAtlasManager = nullptr;
}

void GameRenderer::Shutdown()
{
    DeleteDrawers();
    if (VertexDescriptionManager* manager = GetVertexDescriptionManager())
        for (ResourceHandle& description : mVertexDescriptions)
            if (description != INVALID_RESOURCE_HANDLE)
                manager->Unload(description);
    for (ResourceHandle& description : mVertexDescriptions)
        description = INVALID_RESOURCE_HANDLE;
    Renderer::Shutdown();
}

void GameRenderer::ShowError(const char* title, const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    LogMessage(LOG_ERROR, LOG_GENERAL, "%s", text);
    ShowMessageBox(title, text);
}

bool GameRenderer::InitializeOffMainThread()
{
    if (!Initialize())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "GameRenderer::InitializeOffMainThread failed");
        return false;
    }
    struct Element
    {
        uint32_t mSemantic, mType, mCount;
    };
    // Rows are indexed by GameVertexDescription and must keep its order. A count of 0 marks an
    // unused slot: the second row has only 3 + 2 floats, 20 bytes, while the first adds four
    // colour bytes to reach 24.
    const Element layouts[NUM_GAME_VERTEX_DESCRIPTIONS][3] = {
        {{SEMANTIC_POSITION, ELEMENT_FLOAT, 3},
         {SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2},
         {SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4}},
        {{SEMANTIC_POSITION, ELEMENT_FLOAT, 3}, {SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2}, {0, 0, 0}},
        {{SEMANTIC_POSITION, ELEMENT_FLOAT, 4}, {SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2}, {0, 0, 0}},
    };
    for (uint32_t i = 0; i < NUM_GAME_VERTEX_DESCRIPTIONS; ++i)
    {
        VertexDescription* description = new VertexDescription();
        for (const Element& element : layouts[i])
            if (element.mCount)
                description->AddElement(element.mSemantic, element.mType, element.mCount);
        mVertexDescriptions[i] = GetVertexDescriptionManager()->Add(description);
    }
    DeleteDrawers();
    mFontManager = new FontManager(*this);
    mFontRenderer = new BitmapFontRenderer(*this, *this, mFontManager);
    mUIRenderer = new UIRenderer(*this, *this);
    mSpriteBatch = new SpriteBatch(*this);
    mEffectParamsAnimEffect = GetEffectManager()->Load("shaders/anim_params.vsh");
    mAtlasManager = new AtlasManager(*GetTextureManager());
    mDebugRenderers[RENDER_LAYER_WORLD_DEBUG] = new DebugRenderer(*this, mFontManager, mFontRenderer);
    mDebugRenderers[RENDER_LAYER_FRONTEND_DEBUG] = new DebugRenderer(*this, mFontManager, mFontRenderer);
    return true;
}

ResourceHandle GameRenderer::GetUIAnimEffect() const
{
    return mUIRenderer ? mUIRenderer->GetAnimEffect() : INVALID_RESOURCE_HANDLE;
}

bool GameRenderer::BeginFrame(float windowWidth, float windowHeight)
{
    const bool ok = Renderer::BeginFrame();
    // Whole pixels, as floats.
    ResetLayers(static_cast<float>(static_cast<int32_t>(windowWidth)),
                static_cast<float>(static_cast<int32_t>(windowHeight)));
    return ok;
}

// Layers sharing a pair write it several times, which is harmless only while they all fall on the
// same side of the 5/6 split. A layer moved to a pair across that split would leave the pair with
// whichever projection was written last. A height of 0 gives the aspect 1 instead of a division by
// zero.
void GameRenderer::ResetLayers(float width, float height)
{
    Matrix4 perspective, ortho;
    Matrix4::Perspective(&perspective, 45.0f, height > 0.0f ? width / height : 1.0f, 0.0f, -2500.0f);
    Matrix4::Orthographic(&ortho, 0.0f, width, height, 0.0f, 1000.0f, -1000.0f);
    for (uint32_t layer = 0; layer < NUM_RENDER_LAYERS; ++layer)
    {
        *mLayerProjection[layer] = layer <= 5 ? perspective : ortho;
        *mLayerView[layer] = Matrix4::sIdentity;
    }
    // A frame starts with no layer active, whatever the last one left.
    mLayerStack.Clear();
    // A debt left from an unbalanced frame would swallow the first real pop of this one.
    mRefusedPushes = 0;
}

void GameRenderer::EndFrame()
{
    Renderer::EndFrame();
    for (uint32_t layer : {RENDER_LAYER_WORLD_DEBUG, RENDER_LAYER_FRONTEND_DEBUG})
        if (mDebugRenderers[layer])
            mDebugRenderers[layer]->Clear();
}

ResourceHandle GameRenderer::StreamVertices(uint32_t stride, uint32_t count, const void* data)
{
    for (StreamBuffer& stream : mStreamBuffers)
    {
        if (stream.mStride != stride)
            continue;
        if (RefillVertexBuffer(stream.mBuffer, count, data))
            return stream.mBuffer;
        // GL refused: the buffer is made again below.
        GetVertexBufferManager()->Unload(stream.mBuffer);
        // The last entry fills the gap: strides 20, 24, 16 with a refused 20 become 16, 24, and
        // the new 20 is appended below. The loop must end here, as pop_back invalidates its end
        // iterator.
        stream = mStreamBuffers.back();
        mStreamBuffers.pop_back();
        break;
    }
    const ResourceHandle buffer = CreateVertexBuffer(BUFFER_STREAM, count, stride, data);
    // A failed buffer is not recorded, so the next call with this stride tries again.
    if (buffer == INVALID_RESOURCE_HANDLE)
        return buffer;
    mStreamBuffers.push_back({stride, buffer});
    return buffer;
}

void GameRenderer::ClearDebugRenderers()
{
    for (DebugRenderer* debug : mDebugRenderers)
        if (debug)
            debug->Clear();
}

void GameRenderer::RenderDebugLayer(uint32_t layer)
{
    DebugRenderer* debug = GetDebugRenderer(layer);
    if (!debug)
        return;
    PushRenderLayer(layer);
    debug->RenderLines();
    debug->RenderTriangles();
    debug->RenderStrings();
    PopRenderLayer();
}

void GameRenderer::PushRenderLayer(uint32_t layer)
{
    // The range test comes first, so a bad layer never reaches the stack. On a full stack of 8, a
    // ninth push only raises the count to 1; the next pop lowers it to 0, and the one after
    // removes the eighth layer.
    if (layer >= NUM_RENDER_LAYERS || !mLayerStack.Push(layer))
    {
        ++mRefusedPushes;
        return;
    }
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, *mLayerProjection[layer]);
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, *mLayerView[layer]);
}

void GameRenderer::PopRenderLayer()
{
    if (mRefusedPushes > 0)
    {
        --mRefusedPushes;
        return;
    }
    mLayerStack.Pop();
    PopShaderConstant(AUTO_MATRIX_V);
    PopShaderConstant(AUTO_MATRIX_P);
}

void GameRenderer::SetLayerMatrix(uint32_t which, const Matrix4& matrix)
{
    const uint32_t layer = mLayerStack.Top();
    *(which == 0 ? mLayerView[layer] : mLayerProjection[layer]) = matrix;
    // The pushed constants hold copies: the top layer's are pushed again so
    // the next draw sees the new matrix.
    PopShaderConstant(AUTO_MATRIX_V);
    PopShaderConstant(AUTO_MATRIX_P);
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, *mLayerProjection[layer]);
    PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, *mLayerView[layer]);
}

const Matrix4& GameRenderer::GetLayerMatrix(uint32_t which) const
{
    // Reads the stored matrix, not the constant stack: a matrix that a pass pushes directly as a
    // shader constant does not show here.
    return GetMatrixOfLayer(mLayerStack.Top(), which);
}

const Matrix4& GameRenderer::GetMatrixOfLayer(uint32_t layer, uint32_t which) const
{
    VASSERT(layer < NUM_RENDER_LAYERS);
    return which == 0 ? *mLayerView[layer] : *mLayerProjection[layer];
}

ResourceHandle GameRenderer::GetRenderPassDefaultEffect(uint32_t pass) const
{
    return pass < NUM_RENDER_PASSES ? mPassDefaultEffects[pass] : INVALID_RESOURCE_HANDLE;
}

void GameRenderer::SetRenderPassDefaultEffect(uint32_t pass, ResourceHandle effect)
{
    // Only the handle is stored; nothing here loads or unloads the effect, and a pass out of range
    // is ignored.
    if (pass < NUM_RENDER_PASSES)
        mPassDefaultEffects[pass] = effect;
}

ResourceHandle GameRenderer::GetVertexDescription(uint32_t which) const
{
    // Invalid before initialization and again after Shutdown, which resets the handles.
    return which < NUM_GAME_VERTEX_DESCRIPTIONS ? mVertexDescriptions[which] : INVALID_RESOURCE_HANDLE;
}
