#pragma once

// The wave and cloud regions: the animated band round the playable ground,
// rows of camera-facing textured quads that sway row by row while their
// texture scrolls with the camera's travel, so the band looks fixed in the
// world. WaveComponent draws waves, CloudComponent drifting clouds with a
// random sideways offset per row and depth writing on. Both sit on the world
// entity that carries the map: its finalising builds them (Init) and its
// drawing calls DoRender. The phase advances in the simulation tick. Main
// thread only.

#include "renderlib/packedcolour.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <string>

class GameRenderer;

struct RegionParameters
{
    Vector2 mQuadSize{0.0f, 0.0f};
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultColour{255, 255, 255, 255};
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
};

// One vertex of the band: the position with the row index in w, and the
// texture coordinate.
struct RegionVertex
{
    float x, y, z, w;
    float u, v;
};

class RegionComponent : public Component
{
public:
    static constexpr uint32_t kRows = 20;
    static constexpr uint32_t kVertices = kRows * 6;

    ~RegionComponent() override;
    void Update(float dt) override;
    // Takes the game renderer of the entity's simulation (none without one).
    void OnAddedToEntity() override;

    void SetRegionSize(float rx, float ry) { mRegionSize = Vector2(rx, ry); }
    void SetQuadSize(float w, float h) { mParameters.mQuadSize = Vector2(w, h); }
    // The loaded texture or effect of that name; false (logged, nothing
    // changed) when none is loaded under it.
    bool SetTexture(const std::string& name);
    bool SetEffect(const std::string& name);
    void SetAddColour(PackedColour colour) { mParameters.mAddColour = colour; }
    void SetMultColour(PackedColour colour) { mParameters.mMultColour = colour; }

    // Draws the row values (and offsets) and builds the quads into a static
    // vertex buffer, releasing one an earlier Init made. The two numbers are
    // not used: the quads come from the region and quad sizes. Refused with a
    // log line (nothing changed) while the region size is not positive and
    // finite.
    bool Init(float width, float height);
    // Draws the band; after Init only.
    void DoRender(GameRenderer& renderer);

    // The quads of a region and quad size for the row values, in draw order.
    static void BuildVertices(const Vector2& regionSize, const Vector2& quadSize, RegionVertex out[kVertices]);

    bool IsBuilt() const { return mBuilt; }
    float GetPhase() const { return mPhase; }
    float GetForwardScroll() const { return mForwardScroll; }
    float GetSidewaysScroll() const { return mSidewaysScroll; }
    const float* GetRowValues() const { return mRowValues; }
    const float* GetRowOffsets() const { return mRowOffsets; }
    const RegionParameters& GetParameters() const { return mParameters; }
    const Vector2& GetRegionSize() const { return mRegionSize; }
    // The sway table of the last draw: (a, b) per row slot.
    const float* GetSway() const { return mSway; }

protected:
    // isCloud: the cloud region's random offsets, slower phase and depth writes.
    explicit RegionComponent(bool isCloud) : mIsCloud(isCloud) {}

private:
    void ReleaseBuffer();

    const bool mIsCloud;
    float mRowValues[kRows] = {};
    float mRowOffsets[kRows] = {}; // cloud region only; 0 for waves
    float mPhase = 0.0f;
    Vector2 mRegionSize{0.0f, 0.0f};
    RegionParameters mParameters;
    bool mBuilt = false;
    float mSidewaysScroll = 0.0f;
    float mForwardScroll = 0.0f;
    Vector3 mLastCameraPoint{0.0f, 0.0f, 0.0f};
    GameRenderer* mRenderer = nullptr;
    float mSway[kRows * 2] = {};
};

class WaveComponent : public RegionComponent
{
public:
    WaveComponent() : RegionComponent(false) {}
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "WaveComponent"; }
};

class CloudComponent : public RegionComponent
{
public:
    CloudComponent() : RegionComponent(true) {}
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "CloudComponent"; }
};
