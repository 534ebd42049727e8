#pragma once

// Draws the current interior room in place of the world: its back wall,
// side walls and floor from the shared unit-box meshes, scaled to the room
// and leaning back as the camera sees it. Main thread only.

#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "renderlib/packedcolour.h"
#include "systemlib/resourcemanager.h"

class InteriorSource;
class Renderer;
struct RenderView;

class InteriorRenderer
{
public:
    InteriorRenderer(Renderer& renderer, const char* effect);
    ~InteriorRenderer();
    InteriorRenderer(const InteriorRenderer&) = delete;
    InteriorRenderer& operator=(const InteriorRenderer&) = delete;

    void SetInteriorSource(const InteriorSource* interiors) { mInteriors = interiors; }
    // Draws the room of the handle; an invalid or released handle draws
    // nothing and is logged once.
    void Render(const RenderView& view, ResourceHandle interior);
    // The room's world matrix for its size about the current centre.
    static Matrix4 WorldMatrix(const Vector3& size, const Vector3& centre);

    void SetAddColour(PackedColour colour) { mAddColour = colour; }
    void SetMultiplyColour(PackedColour colour) { mMultiplyColour = colour; }

private:
    Renderer& mRenderer;
    const InteriorSource* mInteriors = nullptr;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    bool mLoggedInvalid = false;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultiplyColour{255, 255, 255, 255};
};
