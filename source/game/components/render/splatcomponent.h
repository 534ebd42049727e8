#pragma once

// Ground decals: a list of splats, each a textured vertex buffer, drawn in
// order by the SplatRenderer node on the ground layer with the splat effect.
// Scripts only add the component (its script class has no methods); the
// engine's own code fills the list, with textures of the game's splat
// texture bank, which holds what prefabs load as "SPLATS".

#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameRenderer;
class TextureBank;
class SplatComponent;

// One splat: its texture and its vertex buffer (position and texture
// coordinate, drawn as triangles); the first six words are not read.
struct SplatRecord
{
    uint32_t mReserved[6] = {};
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
};

class SplatRenderer : public SceneGraphNode
{
public:
    // Loads the splat effect (one reference, released by the destructor).
    SplatRenderer(SplatComponent& component, GameRenderer& renderer);
    ~SplatRenderer() override;
    bool IsTransparent() const override { return true; }
    uint32_t GetSortOrder() const override { return 3; }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

private:
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    SplatComponent& mComponent;
    GameRenderer& mRenderer;
};

class SplatComponent : public Component
{
public:
    // Releases the vertex buffer and the texture of every splat.
    ~SplatComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "SplatComponent"; }
    // With a renderer: makes the node and hangs it under the entity's world node.
    void OnAddedToEntity() override;

    // Appends a splat drawing the texture over the vertex buffer (positions
    // and texture coordinates, as triangles). The component owns the buffer
    // from now on and holds a reference on the texture, so a splat never
    // draws a texture its prefab has since given back. An invalid buffer is
    // refused (logged) and adds nothing.
    void AddSplat(ResourceHandle texture, ResourceHandle vertexBuffer);
    const std::vector<SplatRecord>& GetSplats() const { return mSplats; }
    SplatRenderer* GetRendererNode() const { return mNode.get(); }
    // The game's splat texture bank, null until attached or without a renderer.
    TextureBank* GetTextureBank() const { return mTextureBank; }

private:
    std::vector<SplatRecord> mSplats;
    std::unique_ptr<SplatRenderer> mNode;
    GameRenderer* mRenderer = nullptr;
    TextureBank* mTextureBank = nullptr;
};
