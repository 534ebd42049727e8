#pragma once

// The image widget: a picture on the screen for a user-interface entity. It
// hangs its scene node (an image node named "image") on the UI layer under
// the entity's UI scene node and becomes the entity's pickable. The hit box is the node's size centred on
// the node's origin whatever the anchors; the bounds are the quad as drawn
// (the anchor offset plus or minus half the size). Main thread only.

#include "simlib/component.h"

#include <memory>

class ImageNode;

// The box the nodes draw: a quad of width x height centred on the anchor's
// offset (horizontal 1 +w/2, 2 -w/2; vertical 1 -h/2, 2 +h/2; else 0).
void GetAnchoredQuadBounds(float width, float height, uint32_t hAnchor, uint32_t vAnchor, AABB& out);
// Whether the screen point, taken into node space by the inverse of the
// world matrix, lies strictly inside the centred box of that size.
bool HitTestCentredBox(const Matrix4& world, float width, float height, float x, float y, Vector3& hitPoint);

class ImageWidget : public Component, public IPickable
{
public:
    ImageWidget();
    ~ImageWidget() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "ImageWidget"; }
    // Makes the node under the entity's UI scene node (an entity without a
    // UI transform, or a run without a renderer, gets no node: the setters
    // then do nothing) and becomes the entity's pickable.
    void OnAddedToEntity() override;

    // World picks (flag set) are refused.
    bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) override;
    void GetBounds(AABB& out) const override;
    float GetPickDepth() const override;

    // Null until attached.
    ImageNode* GetNode() const { return mNode.get(); }
    // Shows the region of the atlas, both among what the renderer has
    // loaded. False when the atlas is not loaded, not valid or has no such
    // region (each logged with its warning): the node keeps the picture it
    // had. Without a node or a renderer nothing is tried, and the answer is
    // true.
    bool SetAtlasRegion(const char* atlasName, const char* regionName);

private:
    std::unique_ptr<ImageNode> mNode;
};
