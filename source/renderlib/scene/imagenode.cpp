/*
 * Draws one picture as a tinted quad through the UI renderer's batch, taken from a whole texture
 * or from an atlas region. The setters store the handles and the size in pixels; Render combines
 * them with the anchors and UVs. The node holds a reference on its texture and, for a region, one
 * on the atlas, and the destructor gives them back.
 */
#include "renderlib/scene/imagenode.h"

#include "renderlib/text/atlas.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/passes/uirenderer.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

ImageNode::ImageNode(GameRenderer* renderer, const HashedString& name) : SceneGraphNode(name), mRenderer(renderer)
{
    if (UIRenderer* ui = mRenderer->GetUIRenderer())
        mEffectHandle = ui->GetEffect();
}

ImageNode::~ImageNode()
{
    ReleaseTexture();
    ReleaseAtlas();
}

void ImageNode::ReleaseTexture()
{
    if (mTextureHandle != INVALID_RESOURCE_HANDLE)
        if (TextureManager* textures = mRenderer->GetTextureManager())
            textures->Unload(mTextureHandle);
    mTextureHandle = INVALID_RESOURCE_HANDLE;
}

void ImageNode::ReleaseAtlas()
{
    if (mAtlasHandle != INVALID_RESOURCE_HANDLE)
        if (AtlasManager* atlases = mRenderer->GetAtlasManager())
            atlases->Unload(mAtlasHandle);
    mAtlasHandle = INVALID_RESOURCE_HANDLE;
    // The region was found in the atlas, so the pointer must not outlive the reference on it.
    mAtlasRegion = nullptr;
}

void ImageNode::SetTextureHandle(ResourceHandle handle)
{
    TextureManager* textures = mRenderer->GetTextureManager();
    const HWTexture* tex = textures && textures->IsValid(handle) ? textures->GetResource(handle) : nullptr;
    if (VREFUSE(tex != NULL))
        return;
    // The new reference comes first: if the node holds the last one on this same texture,
    // releasing before adding would let the count reach zero.
    textures->AddRef(handle);
    ReleaseTexture();
    mTextureHandle = handle;
    mWidth = static_cast<float>(tex->GetWidth());
    mHeight = static_cast<float>(tex->GetHeight());
}

void ImageNode::SetTexture(const HashedString& atlasName, const HashedString& regionName)
{
    AtlasManager* atlases = mRenderer->GetAtlasManager();
    TextureManager* textures = mRenderer->GetTextureManager();
    const ResourceHandle atlasHandle = atlases ? atlases->FindAtlas(atlasName) : INVALID_RESOURCE_HANDLE;
    const Atlas* atlas = atlases ? atlases->GetAtlas(atlasHandle) : nullptr;
    const AtlasRegion* region = atlas ? atlas->FindRegion(regionName) : nullptr;
    const ResourceHandle texture = atlas ? atlas->GetTextureHandle() : INVALID_RESOURCE_HANDLE;
    // A script names the atlas and the region: what is not there leaves the
    // node without a picture, logged, and the game goes on. An atlas without
    // texture still serves its regions to others, but there is nothing to show.
    ReleaseTexture();
    ReleaseAtlas();
    if (!atlas)
        LogMessage(LOG_WARNING, LOG_RENDER, "ImageNode %s: no atlas %s is loaded", GetName().GetText(),
                   atlasName.GetText());
    mAtlasRegion = region;
    mTextureHandle = texture;
    // No reference has been taken yet, so a refusal must clear the texture handle too; otherwise
    // the next release would unload one this node never added.
    if (VREFUSE(mAtlasRegion != NULL) || VREFUSE(mTextureHandle != INVALID_RESOURCE_HANDLE))
    {
        mAtlasRegion = nullptr;
        mTextureHandle = INVALID_RESOURCE_HANDLE;
        return;
    }
    atlases->AddRef(atlasHandle);
    textures->AddRef(texture);
    mAtlasHandle = atlasHandle;
    if (textures->IsValid(texture))
    {
        const HWTexture* tex = textures->GetResource(texture);
        // The region's size in pixels: u from 0.25 to 0.5 on a texture 1024 wide gives 256. When
        // the texture is not valid, the previous size stays.
        mWidth = (region->mUVParams.u2 - region->mUVParams.u1) * static_cast<float>(tex->GetWidth());
        mHeight = (region->mUVParams.v2 - region->mUVParams.v1) * static_cast<float>(tex->GetHeight());
    }
}

void ImageNode::SetEffect(const char* shaderFile)
{
    EffectManager* effects = mRenderer->GetEffectManager();
    const ResourceHandle previous = mEffectHandle;
    mEffectHandle = effects ? effects->Find(shaderFile ? shaderFile : "") : INVALID_RESOURCE_HANDLE;
    // An unknown name keeps the effect the node had.
    if (VREFUSE(mEffectHandle != INVALID_RESOURCE_HANDLE))
        mEffectHandle = previous;
}

void ImageNode::GetUVs(float out[4]) const
{
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = 1.0f;
    if (mAtlasRegion)
    {
        out[0] = mAtlasRegion->mUVParams.u1;
        out[1] = mAtlasRegion->mUVParams.v1;
        out[2] = mAtlasRegion->mUVParams.u2;
        out[3] = mAtlasRegion->mUVParams.v2;
    }
    // The range keeps its centre and becomes (2 - scale) times as wide. From 0 to 1 with a scale
    // of 0.5, du is 0.25 and the range becomes -0.25 to 1.25; a scale of 1 changes nothing.
    const float du = (1.0f - mUVScale[0]) * (out[2] - out[0]) * 0.5f;
    const float dv = (1.0f - mUVScale[1]) * (out[3] - out[1]) * 0.5f;
    out[0] -= du;
    out[2] += du;
    out[1] -= dv;
    out[3] += dv;
}

void ImageNode::Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    UIRenderer* ui = renderer->GetUIRenderer();
    if (renderer->GetRenderPass() != RENDER_PASS_NORMAL || mTextureHandle == INVALID_RESOURCE_HANDLE || !ui)
        return;
    float ox = 0.0f, oy = 0.0f;
    // Anchors shift the quad by half its size, with opposite signs on the two axes: at 200 by 100,
    // anchor 1 on both gives ox 100 and oy -50.
    if (mHAnchor == 1)
        ox = mWidth * 0.5f;
    else if (mHAnchor == 2)
        ox = -mWidth * 0.5f;
    if (mVAnchor == 1)
        oy = -mHeight * 0.5f;
    else if (mVAnchor == 2)
        oy = mHeight * 0.5f;
    float uv[4];
    GetUVs(uv);

    QuadBatch* batch = ui->GetQuadBatch();
    batch->SetEffect(mEffectHandle);
    batch->SetTexture(0, mTextureHandle);
    // The post processor's combined colour cube, when there is one.
    batch->SetTexture(1, renderer->GetTextureManager()->Find("colour_cube_combine"));
    batch->SetBlendMode(mBlendMode);
    batch->SetParams2(mAlphaMin, mAlphaMax);
    if (mEffectParamsEnabled)
        batch->SetParams4(mEffectParams[0], mEffectParams[1], mEffectParams[2], mEffectParams[3]);

    Matrix4 scale;
    Matrix4::Scale(&scale, mWidth, mHeight, 1.0f);
    // The offset goes into the translation column after scaling, so it is not multiplied by the
    // size; the world matrix then applies to both.
    scale.m[3] = ox;
    scale.m[7] = oy;
    Matrix4 quad;
    Matrix4::Multiply(&quad, world, scale);
    batch->AddQuad(quad, mTint, uv[0], uv[1], uv[2], uv[3]);
    // 3 is also the blend mode RenderState resets to.
    renderer->SetBlendMode(3);
}
