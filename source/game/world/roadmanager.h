#pragma once

// The world's drawn roads: scripts begin a road, add its points, choose per
// strip an effect, textures, wrap modes and a scroll step, and generate its
// buffers; once all roads exist they build the quad tree that answers
// IsOnRoad. The Map draws the roads inside its own draw (through the scene
// node here, which is not in the scene graph itself). Main thread only.

#include "maplib/roadbuilder.h"
#include "maplib/roadquadtree.h"
#include "renderlib/packedcolour.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <memory>
#include <vector>

class GameRenderer;
class TerrainDevice;

struct RoadStrip
{
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mShapeTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mDetailTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mMinimapDetailTexture = INVALID_RESOURCE_HANDLE;
    uint32_t mWrapU = 0;
    uint32_t mWrapV = 0;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    uint32_t mVertexCount = 0;
    float mStepU = 0.0f, mStepV = 0.0f;
    float mOffsetU = 0.0f, mOffsetV = 0.0f;
};

// What the roads' draw does, so that a test can record it; the game's
// renderer answers in the component.
class RoadDrawTarget
{
public:
    virtual ~RoadDrawTarget() = default;
    virtual void DrawStrip(uint32_t road, SplineVB::Strip kind, const RoadStrip& strip, bool minimap) = 0;
};

class RoadManagerComponent : public Component
{
public:
    RoadManagerComponent();
    ~RoadManagerComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "RoadManagerComponent"; }
    void OnAddedToEntity() override;
    // Scrolls every strip's texture offset.
    void Update(float dt) override;
    // Services directly (tests): a device for the buffers, a renderer for
    // the effects (either may be null).
    void Attach(TerrainDevice* device, GameRenderer* renderer);

    // The script class's operations. False (the binding raises the error)
    // for a strip outside 0..3 or before the first BeginRoad.
    bool IsOnRoad(float x, float z) const { return mQuadTree.IsOnRoad(x, z); }
    bool AddControlPoint(float x, float z) { return mBuilder.AddControlPoint(Vector2(x, z)); }
    bool AddSmoothedControlPoint(float x, float z) { return mBuilder.AddSmoothedControlPoint(Vector2(x, z)); }
    void BeginRoad();
    bool HasStrip(int32_t strip) const;
    bool SetStripEffect(int32_t strip, const char* name);
    bool SetStripWrapMode(int32_t strip, uint32_t u, uint32_t v);
    bool SetStripTextures(int32_t strip, const char* shape, const char* detail, const char* minimapDetail);
    bool SetStripUVAnimStep(int32_t strip, float u, float v);
    // Builds the current road's strips and buffers, releasing the road's
    // earlier ones, and clears the control points. False, with nothing
    // changed, when the builder refuses.
    bool GenerateVB(uint32_t iterations, float centreMin, float centreMax, float edgeMin, float edgeMax, float unused,
                    bool wobble);
    void GenerateQuadTree();

    void SetAddColour(PackedColour c) { mAddColour = c; }
    void SetMultColour(PackedColour c) { mMultColour = c; }
    PackedColour GetAddColour() const { return mAddColour; }
    PackedColour GetMultColour() const { return mMultColour; }

    uint32_t GetNumRoads() const { return static_cast<uint32_t>(mStrips.size() / SplineVB::NumStrips); }
    const RoadStrip& GetStrip(uint32_t road, int32_t strip) const
    {
        return mStrips[road * SplineVB::NumStrips + strip];
    }
    const std::vector<RoadTriangle>& GetTriangles() const { return mTriangles; }
    const RoadQuadTree& GetQuadTree() const { return mQuadTree; }
    RoadBuilder& GetBuilder() { return mBuilder; }

    // Every visible road's strips, corners of all roads first, then end
    // caps, edges and centres; a road is visible when its bounds meet the
    // frustum (no frustum: all).
    void DrawStrips(RoadDrawTarget& target, const Frustum* frustum, bool minimap) const;
    // The game renderer's draw (scene pass "Normal" only).
    void DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view, ResourceHandle effectOverride,
                  bool minimap);
    SceneGraphNode* GetSceneNode() { return &mNode; }

private:
    class Node : public SceneGraphNode
    {
    public:
        explicit Node(RoadManagerComponent& roads) : mRoads(roads) {}
        bool IsTransparent() const override { return true; }
        uint32_t GetSortOrder() const override { return 3; }
        void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override;
        void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    private:
        RoadManagerComponent& mRoads;
    };
    class Builder : public RoadBuilder
    {
    public:
        explicit Builder(RoadManagerComponent& roads) : mRoads(roads) {}

    protected:
        void OnBeginRoad() override;

    private:
        RoadManagerComponent& mRoads;
    };

    void ReleaseRoadBuffers(uint32_t road);

    TerrainDevice* mDevice = nullptr;
    GameRenderer* mRenderer = nullptr;
    std::unique_ptr<TerrainDevice> mOwnedDevice;
    Builder mBuilder;
    std::vector<RoadStrip> mStrips;
    std::vector<RoadTriangle> mTriangles;
    RoadQuadTree mQuadTree;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultColour{255, 255, 255, 255};
    Node mNode;
};
