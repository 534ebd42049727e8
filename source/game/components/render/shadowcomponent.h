#pragma once

// Blob shadows: a flat textured quad on the ground under each entity with a
// DynamicShadow. One ShadowManager on a world entity owns the shadow texture
// and the ShadowRenderer node, which every frame gathers the enabled shadows
// of awake entities into one stream vertex buffer, turned to the camera's
// heading, and draws them with one call. Static shadows have a script class
// but no pool, so none is ever made and their buffer stays empty.

#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameRenderer;
class ShadowManager;

// One vertex of a shadow quad: world position and texture coordinate.
struct ShadowVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(ShadowVertex) == 20, "shadow vertices are 20 bytes");

class DynamicShadow : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "DynamicShadow"; }

    void SetSize(float w, float h) { mSize = Vector2(w, h); }
    void Enable(bool on) { mEnabled = on; }
    const Vector2& GetSize() const { return mSize; }
    bool IsEnabled() const { return mEnabled; }

private:
    Vector2 mSize{0.0f, 0.0f};
    bool mEnabled = true;
};

// Has an id and a script class but no pool: adding one answers nil.
class StaticShadow : public DynamicShadow
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "StaticShadow"; }
};

class ShadowRenderer : public SceneGraphNode
{
public:
    // Loads the splat effect (one reference, released by the destructor).
    ShadowRenderer(ShadowManager& manager, GameRenderer& renderer);
    ~ShadowRenderer() override;
    bool IsTransparent() const override { return true; }
    uint32_t GetSortOrder() const override { return 3; }
    // Never culled.
    void GetBounds(AABB& out, const Matrix4& world, const Matrix4& view) const override;
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    void SetTexture(ResourceHandle texture) { mTexture = texture; }
    ResourceHandle GetTexture() const { return mTexture; }

private:
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ShadowManager& mManager;
    GameRenderer& mRenderer;
};

class ShadowManager : public Component
{
public:
    ~ShadowManager() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "ShadowManager"; }
    // With a renderer: makes the node and hangs it under the entity's world node.
    void OnAddedToEntity() override;

    // The loaded texture of that name, or none (the shadows then draw untextured).
    void SetTexture(const char* name);
    void GenerateStaticShadows();

    // Six vertices per enabled shadow of an awake entity, in list order,
    // turned by the active camera's heading + 90 degrees.
    void BuildShadowVertices(const std::vector<Component*>& shadows, std::vector<ShadowVertex>& out) const;
    // The stream buffer of those vertices, or none when there are none.
    ResourceHandle BuildShadowBuffer(const std::vector<Component*>& shadows);
    // Draws the static buffer and this frame's dynamic one.
    void Render(GameRenderer& renderer);

    ShadowRenderer* GetRendererNode() const { return mNode.get(); }
    ResourceHandle GetStaticBuffer() const { return mStaticBuffer; }

private:
    void Release(ResourceHandle& buffer);

    std::unique_ptr<ShadowRenderer> mNode;
    GameRenderer* mRenderer = nullptr;
    ResourceHandle mStaticBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mDynamicBuffer = INVALID_RESOURCE_HANDLE;
    // Kept from frame to frame, so steady shadows allocate nothing.
    std::vector<ShadowVertex> mVertices;
};
