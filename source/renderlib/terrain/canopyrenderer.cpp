/*
 * Draws each quad of the layout as the same flat textured square, placed by a matrix of its own.
 * UpdateCanopy moves the layout on and Render draws what it then holds; both do nothing while
 * disabled. The constructor makes the shared vertex buffer, description and effect, and Clear
 * gives them back, so the renderer passed in must outlive this object.
 */
#include "renderlib/terrain/canopyrenderer.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

namespace
{
// Six vertices of the flat square at y = 0: position, texture coordinate.
const float kCanopyQuad[30] = {
    -1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, -1, 1, 1, -1, 0, 1, 0, 0, 1, 0, -1, 1, 1, -1, 0, -1, 0, 1,
};
} // namespace

CanopyRenderer::CanopyRenderer(Renderer& renderer) : mRenderer(renderer)
{
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    // The stride of five floats must agree with the two elements above and with the rows of
    // kCanopyQuad.
    mQuad = mRenderer.CreateVertexBuffer(BUFFER_STATIC, 6, 5 * sizeof(float), kCanopyQuad);
    mEffect = mRenderer.GetEffectManager()->Load(kEffect);
}

CanopyRenderer::~CanopyRenderer()
{
    Clear();
}

void CanopyRenderer::SetCanopyTexture(const char* name)
{
    // The reference is the canopy's own: a texture replaced or cleared is
    // released once, and nothing it never took is given back.
    TextureManager* textures = mRenderer.GetTextureManager();
    const ResourceHandle found = name && textures ? textures->Find(name) : INVALID_RESOURCE_HANDLE;
    // The new reference is taken before the old one is given up, so setting the same texture again
    // never drops its last reference. When AddRef fails the old texture stays, while a null or
    // unknown name clears it.
    if (found != INVALID_RESOURCE_HANDLE && !textures->AddRef(found))
        return;
    if (mTexture != INVALID_RESOURCE_HANDLE && textures)
        textures->Unload(mTexture);
    mTexture = found;
    mLoggedNoTexture = false;
}

void CanopyRenderer::Reset()
{
    // The quad buffer, description and effect stay, so the canopy can be enabled again. Clear
    // releases them too, and only the constructor makes them.
    mEnabled = false;
    mLayout.ClearTileTypes();
    mLayout.ClearQuads();
    // Forgotten, not released: the textures of the script state that goes
    // are released with it.
    mTexture = INVALID_RESOURCE_HANDLE;
}

void CanopyRenderer::Clear()
{
    mEnabled = false;
    mLayout.ClearQuads();
    if (mTexture != INVALID_RESOURCE_HANDLE && mRenderer.GetTextureManager())
        mRenderer.GetTextureManager()->Unload(mTexture);
    mTexture = INVALID_RESOURCE_HANDLE;
    if (mVertexDescription != INVALID_RESOURCE_HANDLE)
        mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    if (mQuad != INVALID_RESOURCE_HANDLE)
        mRenderer.GetVertexBufferManager()->Unload(mQuad);
    if (mEffect != INVALID_RESOURCE_HANDLE)
        mRenderer.GetEffectManager()->Unload(mEffect);
    mVertexDescription = mQuad = mEffect = INVALID_RESOURCE_HANDLE;
}

void CanopyRenderer::UpdateCanopy(float dt)
{
    if (!mEnabled)
        return;
    PROFILE_SCOPE("CanopyRenderer::Update");
    if (mTexture == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Error: No valid canopy texture set");
        return;
    }
    Vector3 centre(0.0f, 0.0f, 0.0f);
    if (mWorld && !mWorld->GetScreenCentreGround(centre))
        centre = Vector3(0.0f, 0.0f, 0.0f);
    // The lambda reads mWorld unchecked; it is passed on only when map is true, which needs a
    // world. Without a map, quads already placed still move and are culled.
    const CanopyLayout::TileTypeAt typeAt = [this](const Vector3& p) { return mWorld->GetTileTypeAt(p); };
    const bool map = mWorld && mWorld->HasMap();
    mLayout.Update(dt, centre, map ? &typeAt : nullptr);
}

void CanopyRenderer::Render(PackedColour ambient)
{
    if (!mEnabled)
        return;
    PROFILE_SCOPE("CanopyRenderer::Render");
    const float colour[4] = {ambient.r / 255.0f, ambient.g / 255.0f, ambient.b / 255.0f, mStrength};
    for (const auto& [key, quad] : mLayout.GetQuads())
    {
        Matrix4 world;
        CanopyLayout::QuadMatrix(quad, mScale, world.m);
        mRenderer.SetVertexBuffer(mQuad);
        mRenderer.SetVertexDescription(mVertexDescription);
        mRenderer.SetEffect(mEffect);
        mRenderer.SetBlendMode(1);
        mRenderer.SetTexture(0, mTexture);
        mRenderer.SetTextureFilter(0, 1, 1, 2);
        mRenderer.SetTextureAddressMode(0, 0);
        // The push is popped within the same pass of the loop, since a constant's stack holds only
        // nine values and there can be far more quads.
        mRenderer.PushShaderConstantByName(kColourConstant, 4, colour);
        mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
        mRenderer.PopShaderConstantByName(kColourConstant);
    }
}
