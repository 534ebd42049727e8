#pragma once

// Draws the world's ground layers, cell by visible cell, in five pass modes,
// and the underground cliffs, through the renderer. The Map calls it inside
// its scene-node draw; the minimap, creep and flooding draw their own layers
// with it too. Main thread only, in the render phase.

#include "renderlib/packedcolour.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

class MapLayerSource;
class Renderer;
struct Matrix4;
struct RenderView;
struct UndergroundCell;

class MapRenderer
{
public:
    // The pass modes of DrawMap.
    enum Mode : uint32_t
    {
        MODE_LAND_FILL = 0,
        MODE_LAND_EDGES = 1,
        MODE_EVERYTHING = 2,
        MODE_WATER_FILL = 3,
        MODE_WATER_EDGES = 4,
    };
    // The value the callers give the noise repeat of the cliff faces.
    static constexpr float kUndergroundNoiseScale = 29.0f;

    // Loads both effects (A the plain ground, B the overlay) and makes the
    // 28-byte ground vertex description.
    MapRenderer(Renderer& renderer, const char* effectA, const char* effectB);
    ~MapRenderer();
    MapRenderer(const MapRenderer&) = delete;
    MapRenderer& operator=(const MapRenderer&) = delete;

    void SetLayerSource(const MapLayerSource* layers) { mLayers = layers; }

    // Pushes the overlay weights and binds the overlay texture; End pops them.
    void Begin();
    void End();
    // Draws the listed layers' cells that meet the view. Modes 0 and 1 draw
    // land layers, 3 and 4 water layers, 2 all; fill buffers in 0, 2 and 3,
    // edge buffers in 1, 2 and 4. An effect override of -1 picks A, or B
    // when the overlay lerp is above 0.
    void DrawMap(const Matrix4& world, const RenderView& view, const std::vector<ResourceHandle>& layers,
                 ResourceHandle effectOverride, bool filter, uint32_t mode);
    // Draws each listed layer's faces in the cells that meet the view (the
    // second maps when second is set); whether anything was drawn.
    bool RenderUnderground(const Matrix4& world, const RenderView& view, const std::vector<ResourceHandle>& layers,
                           const std::vector<UndergroundCell>& cells, ResourceHandle effectOverride, bool second);

    // A texture already loaded under that name; false, logged, when none is.
    bool SetOverlayTexture(const char* name);
    void SetOverlayLerp(float lerp) { mOverlayLerp = lerp; }
    float GetOverlayLerp() const { return mOverlayLerp; }
    // The weights Begin pushes for the overlay lerp.
    static void OverlayWeights(float lerp, float out[3]);

    void SetAddColour(PackedColour colour) { mAddColour = colour; }
    void SetMultiplyColour(PackedColour colour) { mMultiplyColour = colour; }
    PackedColour GetAddColour() const { return mAddColour; }
    PackedColour GetMultiplyColour() const { return mMultiplyColour; }

    ResourceHandle GetEffectA() const { return mEffectA; }
    ResourceHandle GetEffectB() const { return mEffectB; }

private:
    void PushTints();
    void PopTints();
    void BindLayerTextures(const class MapLayerRenderData& layer, bool filter);

    Renderer& mRenderer;
    const MapLayerSource* mLayers = nullptr;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffectA = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffectB = INVALID_RESOURCE_HANDLE;
    ResourceHandle mOverlayTexture = INVALID_RESOURCE_HANDLE;
    float mOverlayLerp = 0.0f;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultiplyColour{255, 255, 255, 255};
};
