#pragma once

// The canopy's moving shade in the light buffer: the layout's quads drawn
// with the canopy texture and the script's strength over the ambient clear,
// so the shade falls on the chosen tile types. It is the light pass's canopy
// (which owns it) and the overlay scripts set through the render services.
// Main thread only.

#include "renderlib/canopyoverlay.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/terrain/canopylayout.h"
#include "systemlib/resourcemanager.h"

class Renderer;

class CanopyRenderer : public CanopyOverlay, public LightBufferCanopy
{
public:
    static constexpr const char* kEffect = "shaders/canopy.vsh";
    // The four-float colour constant (the ambient colour and the strength).
    static constexpr uint32_t kColourConstant = 0x84C021C8u;

    // Makes the quad, its layout and loads the effect.
    explicit CanopyRenderer(Renderer& renderer);
    // Clear.
    ~CanopyRenderer() override;
    CanopyRenderer(const CanopyRenderer&) = delete;
    CanopyRenderer& operator=(const CanopyRenderer&) = delete;

    // CanopyOverlay.
    void UpdateCanopy(float dt) override;
    void SetCanopyRotSpeed(float value) override { mLayout.mRotationSpeed = value; }
    void SetCanopyTransSpeed(float value) override { mLayout.mTranslationSpeed = value; }
    void SetCanopyMaxRotation(float value) override { mLayout.mMaxRotation = value; }
    void SetCanopyMaxTranslation(float value) override { mLayout.mMaxTranslation = value; }
    void SetCanopyScale(float value) override { mScale = value; }
    void SetCanopyStrength(float value) override { mStrength = value; }
    void SetCanopyEnabled(bool enabled) override { mEnabled = enabled; }
    // Takes a reference on the texture it finds and releases the one it held.
    void SetCanopyTexture(const char* name) override;
    void SetCanopyTileGridRadius(int32_t radius) override { mLayout.SetTileGridRadius(radius); }
    void SetCanopyTileDistance(float value) override { mLayout.SetTileDistance(value); }
    void SetCanopyCullTileDistance(float value) override { mLayout.mCullDistance = value; }
    void SetCanopyTileTypes(uint32_t count, const uint8_t* types) override { mLayout.SetTileTypes(count, types); }
    void SetWorld(CanopyWorld* world) override { mWorld = world; }
    void Reset() override;

    // LightBufferCanopy: the quads into the bound light target.
    void Render(PackedColour ambient) override;

    // Disabled, no quads, the texture released, and the quad, its layout
    // and the effect released.
    void Clear();

    bool IsEnabled() const { return mEnabled; }
    ResourceHandle GetTexture() const { return mTexture; }
    const CanopyLayout& GetLayout() const { return mLayout; }

private:
    Renderer& mRenderer;
    CanopyWorld* mWorld = nullptr;
    CanopyLayout mLayout;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mQuad = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    float mScale = 6.0f;
    float mStrength = 0.6f;
    bool mEnabled = false;
    bool mLoggedNoTexture = false;
};
