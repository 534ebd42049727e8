#pragma once

// Draws a waterfall mesh at every waterfall record of the visible cells of
// the world's water layers, its texture scrolled down over time. Main
// thread only; Update in the Map's update, Render in its draw.

#include "renderlib/packedcolour.h"
#include "systemlib/resourcemanager.h"

#include <vector>

class MapLayerSource;
class Renderer;
struct RenderView;

class WaterfallRenderer
{
public:
    static constexpr const char* kTexture = "levels/textures/water_fall_mangrove_opaque.tex";
    // Scrolls past this go back to 0, so the float keeps its precision.
    static constexpr float kScrollWrap = 10000.0f;

    WaterfallRenderer(Renderer& renderer, const char* effect);
    ~WaterfallRenderer();
    WaterfallRenderer(const WaterfallRenderer&) = delete;
    WaterfallRenderer& operator=(const WaterfallRenderer&) = delete;

    void SetLayerSource(const MapLayerSource* layers) { mLayers = layers; }
    // Advances both scrolls (0.8 and 1.2 a second).
    void Update(float dt);
    // Draws nothing while the waterfall texture is not loaded.
    void Render(const RenderView& view, const std::vector<ResourceHandle>& layers);

    float GetScroll1() const { return mScroll1[1]; }
    float GetScroll2() const { return mScroll2[1]; }
    void SetAddColour(PackedColour colour) { mAddColour = colour; }
    void SetMultiplyColour(PackedColour colour) { mMultiplyColour = colour; }

private:
    Renderer& mRenderer;
    const MapLayerSource* mLayers = nullptr;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mScroll1[2] = {0.0f, 0.0f};
    float mScroll2[2] = {0.0f, 0.0f};
    bool mLoggedInvalidRecord = false;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultiplyColour{255, 255, 255, 255};
};
