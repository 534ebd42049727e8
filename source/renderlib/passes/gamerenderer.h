#pragma once

// The game's renderer: nine render layers, each with a view and a projection
// matrix, a stack of active layers whose top supplies the shader constants
// "matrixv" and "matrixp", the per-frame reset of every layer, the render
// pass being drawn with a default effect per pass, and the three vertex
// layouts the game's quads share. Main thread only.

#include "renderlib/passes/layermatrices.h"
#include "renderlib/renderer.h"

#include "mathlib/matrix4.h"
#include "util/fixedstack.h"

#include <cstdint>
#include <vector>

class AtlasManager;
class BitmapFontRenderer;
class DebugRenderer;
class FontManager;
class SpriteBatch;
class UIRenderer;

enum RenderLayer : uint32_t
{
    RENDER_LAYER_GROUND = 1,
    RENDER_LAYER_DEFAULT = 3, // every scene node's, and the world camera's
    RENDER_LAYER_WORLD_DEBUG = 5,
    RENDER_LAYER_UI = 6,
    RENDER_LAYER_FRONTEND_DEBUG = 7,
    NUM_RENDER_LAYERS = 9,
};

enum RenderPass : uint32_t
{
    RENDER_PASS_Z_PREPASS = 0,
    RENDER_PASS_BLOOM = 1,
    RENDER_PASS_NORMAL = 2,
    NUM_RENDER_PASSES = 3,
};

// The vertex layouts of InitializeOffMainThread.
enum GameVertexDescription : uint32_t
{
    VERTEX_POS3_UV2_DIFFUSE = 0, // 24 bytes: the quad batch and particles
    VERTEX_POS3_UV2 = 1,
    VERTEX_POS4_UV2 = 2, // waves and clouds
    NUM_GAME_VERTEX_DESCRIPTIONS = 3,
};

class GameRenderer : public Renderer, public LayerMatrices
{
public:
    // Layers 1 to 5 share one pair of matrices and layers 6 and 7 another,
    // so the camera set on layer 3 holds for all of 1 to 5; layers 0 and 8
    // have their own. The render pass starts at "Normal".
    explicit GameRenderer(uint32_t commandReserve);
    // Releases the vertex layouts and waits for GL before the renderer's tear-down.
    ~GameRenderer() override;

    // Logs the text as it is and shows it in a message box.
    void ShowError(const char* title, const char* text) override;

    // The renderer's managers and constants, then the three vertex layouts;
    // false (logged) when the renderer cannot start.
    bool InitializeOffMainThread();
    // Releases the vertex layouts, then waits for GL and frees the managers;
    // needs the context the renderer drew with.
    void Shutdown();

    // Begins the renderer's frame (which runs the queued resource commands)
    // and resets every layer for a window of that size: layers 0 to 5 get
    // the perspective (45 degrees, width / height, near 0, far -2500), layers
    // 6 to 8 the orthographic projection with x from 0 to width and y from 0
    // at the bottom to height, every view the identity. False when a queued
    // command failed; the layers are reset either way.
    bool BeginFrame(float windowWidth, float windowHeight);
    // Ends the renderer's frame and empties the debug layers 5 and 7.
    void EndFrame();

    // Pushes the layer and its projection ("matrixp") and view ("matrixv").
    // A ninth layer is refused (logged) and its pop then removes nothing.
    void PushRenderLayer(uint32_t layer);
    void PopRenderLayer();
    // The top layer; the stack must not be empty.
    uint32_t GetTopLayer() const { return mLayerStack.Top(); }
    uint32_t GetLayerDepth() const { return mLayerStack.Size(); }

    // Sets the top layer's view (0) or projection (1), and so that of every
    // layer sharing it; draws after the call see it.
    void SetLayerMatrix(uint32_t which, const Matrix4& matrix);
    // The top layer's view (0) or projection (1).
    const Matrix4& GetLayerMatrix(uint32_t which) const override;
    // A layer's view (0) or projection (1) whatever is on top.
    const Matrix4& GetMatrixOfLayer(uint32_t layer, uint32_t which) const;

    uint32_t GetRenderPass() const { return mRenderPass; }
    void SetRenderPass(uint32_t pass)
    {
        FlushPendingDraws();
        mRenderPass = pass;
    }
    ResourceHandle GetRenderPassDefaultEffect(uint32_t pass) const;
    void SetRenderPassDefaultEffect(uint32_t pass, ResourceHandle effect);
    ResourceHandle GetVertexDescription(uint32_t which) const;

    // Made by InitializeOffMainThread (null before): the font manager, the
    // bitmap font renderer, the UI renderer with its quad batch, and the
    // atlas manager, which loads atlases for prefabs and serves their regions
    // to image nodes, widgets and animation builds.
    FontManager* GetFontManager() const { return mFontManager; }
    BitmapFontRenderer* GetBitmapFontRenderer() const { return mFontRenderer; }
    UIRenderer* GetUIRenderer() const { return mUIRenderer; }
    AtlasManager* GetAtlasManager() const { return mAtlasManager; }
    // The batch the scene's sprites draw through (made by InitializeOffMainThread).
    SpriteBatch* GetSpriteBatch() const { return mSpriteBatch; }
    // A vertex buffer of the stride holding count vertices of data, for a
    // draw made at once: one buffer per stride, kept from frame to frame and
    // refilled (its storage orphaned, so earlier draws keep what they read).
    // Inside a frame only; invalid when GL refused.
    ResourceHandle StreamVertices(uint32_t stride, uint32_t count, const void* data);
    // The effects animation nodes draw with (loaded by
    // InitializeOffMainThread; invalid before or when missing): in the
    // interface "shaders/ui_anim.vsh" (the UI renderer's), and, once a script
    // gives a node effect parameters, "shaders/anim_params.vsh" in the world
    // and the interface alike.
    ResourceHandle GetUIAnimEffect() const;
    ResourceHandle GetEffectParamsAnimEffect() const { return mEffectParamsAnimEffect; }

    // The debug renderers of layers 5 and 7 (made by InitializeOffMainThread);
    // null for every other layer.
    DebugRenderer* GetDebugRenderer(uint32_t layer) const
    {
        return layer < NUM_RENDER_LAYERS ? mDebugRenderers[layer] : nullptr;
    }
    // Empties every debug renderer; the game's update calls it before the
    // simulation steps.
    void ClearDebugRenderers();
    // Inside the layer's matrices: its debug lines, then triangles, then
    // texts. Nothing for a layer without a debug renderer.
    void RenderDebugLayer(uint32_t layer);

private:
    void DeleteDrawers();

    void ResetLayers(float width, float height);

    // Storage: 0 layer 0's, 1 shared by 1 to 5, 2 shared by 6 and 7, 3 layer 8's.
    Matrix4 mViews[4];
    Matrix4 mProjections[4];
    Matrix4* mLayerView[NUM_RENDER_LAYERS];
    Matrix4* mLayerProjection[NUM_RENDER_LAYERS];
    FixedStack<uint32_t, 8> mLayerStack;
    // Pushes refused on a full stack, each owed one pop.
    uint32_t mRefusedPushes = 0;
    uint32_t mRenderPass = RENDER_PASS_NORMAL;
    ResourceHandle mPassDefaultEffects[NUM_RENDER_PASSES];
    ResourceHandle mVertexDescriptions[NUM_GAME_VERTEX_DESCRIPTIONS];
    FontManager* mFontManager = nullptr;
    BitmapFontRenderer* mFontRenderer = nullptr;
    UIRenderer* mUIRenderer = nullptr;
    AtlasManager* mAtlasManager = nullptr;
    SpriteBatch* mSpriteBatch = nullptr;
    struct StreamBuffer
    {
        uint32_t mStride;
        ResourceHandle mBuffer;
    };
    std::vector<StreamBuffer> mStreamBuffers;
    ResourceHandle mEffectParamsAnimEffect = INVALID_RESOURCE_HANDLE;
    DebugRenderer* mDebugRenderers[NUM_RENDER_LAYERS] = {};
};
