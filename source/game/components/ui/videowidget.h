#pragma once

// The video widget: an Ogg Theora clip on the screen for a user-interface
// entity. It hangs its scene node (a video node named "video") on the UI
// layer under the entity's UI scene node and becomes the entity's pickable.
// The node decodes and draws the clip and plays its sound on the sim's sound
// system (on its frame timer when there is no sound). The hit box is the
// node's box centred on the node's origin whatever the anchors; the bounds
// are the quad as drawn: the clip fitted into the box, about the anchor's
// offset (the box itself until a clip has given its picture's size). Main
// thread only.

#include "simlib/component.h"

#include <memory>

class VideoNode;

class VideoWidget : public Component, public IPickable
{
public:
    VideoWidget();
    ~VideoWidget() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "VideoWidget"; }
    // Makes the node under the entity's UI scene node (an entity without a
    // UI transform, or a run without a renderer, gets no node: the calls
    // then do nothing and Load answers false) and becomes the entity's pickable.
    void OnAddedToEntity() override;

    // Opens a clip of the data folder, left paused on its first frame. False,
    // with a log line, for a path that leaves the data folder, a clip that
    // cannot be played, or a widget without a node.
    bool Load(const char* fileName);
    // Starts or resumes; a clip that ended is loaded again from its start.
    void Play();
    // Toggles between playing and paused.
    void Pause();
    // Stops the clip; its textures go a few frames later.
    void Stop();
    // Nothing loaded, or the clip has ended and let go of its textures.
    bool IsDone() const;

    // World picks (flag set) are refused.
    bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) override;
    void GetBounds(AABB& out) const override;
    float GetPickDepth() const override;

    // Null until attached.
    VideoNode* GetNode() const { return mNode.get(); }

private:
    std::unique_ptr<VideoNode> mNode;
};
