/*
 * Sets up the resources that interface drawing shares and gives them back on destruction. The
 * constructor goes through the renderer's managers, so Renderer::Initialize must have run, and the
 * object must be destroyed before Renderer::Shutdown deletes them.
 */
#include "renderlib/passes/uirenderer.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/vertexdescription.h"

UIRenderer::UIRenderer(Renderer& renderer, const LayerMatrices& layers) : mRenderer(&renderer)
{
    VertexDescription* description = new VertexDescription();
    // The elements follow the order of the values in each quad row below: x, y, z, then u, v, then
    // colour.
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    description->AddElement(SEMANTIC_DIFFUSE, ELEMENT_UBYTE4_NORMAL, 4);
    mVertexDescription = mRenderer->GetVertexDescriptionManager()->Add(description);

    EffectManager* effects = mRenderer->GetEffectManager();
    mEffect = effects->Load("shaders/ui.vsh");
    mYUVEffect = effects->Load("shaders/ui_yuv.vsh");
    mAnimEffect = effects->Load("shaders/ui_anim.vsh");
    mAnimColourCubeEffect = effects->Load("shaders/ui_anim_cc.vsh");

    const PackedColour white(255, 255, 255, 255);
    // Two triangles share the diagonal from (-0.5, -0.5) to (0.5, 0.5). Each texture coordinate is
    // the position plus 0.5, so x = -0.5 gives u = 0.
    const QuadVertex quad[6] = {{-0.5f, -0.5f, 0, 0, 0, white}, {0.5f, -0.5f, 0, 1, 0, white},
                                {0.5f, 0.5f, 0, 1, 1, white},   {-0.5f, -0.5f, 0, 0, 0, white},
                                {0.5f, 0.5f, 0, 1, 1, white},   {-0.5f, 0.5f, 0, 0, 1, white}};
    mUnitQuad = mRenderer->CreateVertexBuffer(BUFFER_STREAM, 6, sizeof(QuadVertex), quad);
    mBatch = new QuadBatch(renderer, layers);
}

UIRenderer::~UIRenderer()
{
    delete mBatch;
    mRenderer->GetVertexDescriptionManager()->Unload(mVertexDescription);
    EffectManager* effects = mRenderer->GetEffectManager();
    for (ResourceHandle effect : {mEffect, mYUVEffect, mAnimEffect, mAnimColourCubeEffect})
        effects->Unload(effect);
    mRenderer->GetVertexBufferManager()->Unload(mUnitQuad);
}
