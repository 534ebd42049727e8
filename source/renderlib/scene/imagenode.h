#pragma once

// The scene-graph node of a user-interface picture: one textured quad, a
// whole texture or a region of an atlas, with a size, an anchor, a tint, an
// alpha range, a UV scale, a blend mode and an effect with optional
// parameters. It adds its quad to the UI renderer's batch in the "Normal"
// pass. The node holds a reference on its texture and its atlas, so
// unloading the prefab that loaded them while the node shows them leaves
// them alive until the node lets go. Main thread only.

#include "renderlib/packedcolour.h"
#include "renderlib/scene/scenegraphnode.h"

#include "systemlib/resourcemanager.h"

class GameRenderer;
struct AtlasRegion;

class ImageNode : public SceneGraphNode
{
public:
    // Anchors: 0 centres the image on the node's origin, 1 puts its left
    // (or top) edge there, 2 its right (or bottom) edge.
    ImageNode(GameRenderer* renderer, const HashedString& name);
    // Gives back the texture and atlas references.
    ~ImageNode() override;

    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override;

    // The whole texture (or, when an atlas region is set, that region of
    // it); the size becomes the texture's. A handle of no live texture is
    // refused (logged) and leaves the node as it was.
    void SetTextureHandle(ResourceHandle handle);
    // A region of a loaded atlas; the size becomes the region's size in
    // texels. An atlas that is not loaded, has no texture or lacks the
    // region is refused (logged): the node then shows nothing.
    void SetTexture(const HashedString& atlasName, const HashedString& regionName);
    // A loaded effect by file name; an unknown name is refused (logged).
    void SetEffect(const char* shaderFile);
    void SetBlendMode(uint32_t mode) { mBlendMode = mode; }
    void SetTint(PackedColour tint) { mTint = tint; }
    void SetSize(float width, float height)
    {
        mWidth = width;
        mHeight = height;
    }
    void SetAlphaRange(float minimum, float maximum)
    {
        mAlphaMin = minimum;
        mAlphaMax = maximum;
    }

    // Written directly by the image widget.
    uint32_t mHAnchor = 0;
    uint32_t mVAnchor = 0;
    float mUVScale[2] = {1.0f, 1.0f};
    float mEffectParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mEffectParamsEnabled = false;

    ResourceHandle GetTextureHandle() const { return mTextureHandle; }
    ResourceHandle GetAtlasHandle() const { return mAtlasHandle; }
    const AtlasRegion* GetAtlasRegion() const { return mAtlasRegion; }
    ResourceHandle GetEffect() const { return mEffectHandle; }
    uint32_t GetBlendMode() const { return mBlendMode; }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    // The texture rectangle (u1, v1, u2, v2) drawn: the region's or the
    // whole texture, scaled about its centre by the UV scale.
    void GetUVs(float out[4]) const;

private:
    void ReleaseTexture();
    void ReleaseAtlas();

    GameRenderer* mRenderer;
    ResourceHandle mTextureHandle = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAtlasHandle = INVALID_RESOURCE_HANDLE;
    const AtlasRegion* mAtlasRegion = nullptr;
    uint32_t mBlendMode = 3;
    ResourceHandle mEffectHandle = INVALID_RESOURCE_HANDLE;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    PackedColour mTint{255, 255, 255, 255};
    float mAlphaMin = 0.0f;
    float mAlphaMax = 1.0f;
};
