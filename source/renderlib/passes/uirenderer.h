#pragma once

// The shared pieces of user-interface drawing: one vertex layout, the four
// UI effects, a unit-quad vertex buffer and the one quad batch the image,
// text and video nodes add to. Made and owned by the game renderer.

#include "renderlib/scene/quadbatch.h"

#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

class LayerMatrices;
class Renderer;

class UIRenderer : public PolymorphicBase
{
public:
    // Registers the layout, loads "shaders/ui.vsh", "shaders/ui_yuv.vsh",
    // "shaders/ui_anim.vsh" and "shaders/ui_anim_cc.vsh" (a missing one is
    // logged by its manager and stays invalid), makes the unit quad and the batch.
    UIRenderer(Renderer& renderer, const LayerMatrices& layers);
    // Releases the layout, the effects and the unit quad, deletes the batch.
    ~UIRenderer() override;
    UIRenderer(const UIRenderer&) = delete;
    UIRenderer& operator=(const UIRenderer&) = delete;

    QuadBatch* GetQuadBatch() const { return mBatch; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    // Plain images.
    ResourceHandle GetEffect() const { return mEffect; }
    // Video planes (Y, U, V on samplers 0 to 2).
    ResourceHandle GetYUVEffect() const { return mYUVEffect; }
    // Animation nodes in the interface, without and with colour cubes.
    ResourceHandle GetAnimEffect() const { return mAnimEffect; }
    ResourceHandle GetAnimColourCubeEffect() const { return mAnimColourCubeEffect; }
    ResourceHandle GetUnitQuad() const { return mUnitQuad; }

private:
    Renderer* mRenderer;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mYUVEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAnimColourCubeEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUnitQuad = INVALID_RESOURCE_HANDLE;
    QuadBatch* mBatch = nullptr;
};
