#pragma once

// The depth pass: a fixed shape around the line of sight from the player to
// the camera, a lens behind the player and a cone widening toward the
// camera, drawn into the back-buffer-size texture "depth_buffer", which it
// leaves on sampler 4 so the world's shaders can tell what stands between
// the camera and the player. Off until switched on. It rebuilds its texture
// on display event 1 and asks the game to quit (event 6) when that fails.
// Main thread only.

#include "renderlib/passes/passcamera.h"

#include "systemlib/eventdispatcher.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>

class GameRenderer;

class DepthBuffer : public EventListener
{
public:
    static constexpr uint32_t kShapeVertices = 90;

    // Subscribes to display event 1 and makes the shape, its layout, the
    // effect and the target; a target that cannot be made dispatches event 6.
    DepthBuffer(GameRenderer& renderer, EventDispatcher* displayEvents);
    ~DepthBuffer() override;
    DepthBuffer(const DepthBuffer&) = delete;
    DepthBuffer& operator=(const DepthBuffer&) = delete;

    // Remakes the texture and target at the back buffer's size; false when
    // the texture cannot be made (nothing is kept then).
    bool RebuildTarget();
    // Draws the shape around player + (0, 1.5, 0) turned to face the camera,
    // when enabled and there is a target.
    void Render(const PassCamera& camera, const Vector3& player);

    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }

    // Display event 1: RebuildTarget, event 6 on failure; true for 1 only.
    bool OnEvent(const GameEvent& event) override;

    ResourceHandle GetTexture() const { return mTexture; }
    ResourceHandle GetTarget() const { return mTarget; }

    // The shape's triangle strip in its own frame (z from the player toward the camera).
    static void BuildShape(float positions[kShapeVertices * 3]);

private:
    void ReleaseTarget();

    GameRenderer& mRenderer;
    EventDispatcher* mDispatcher;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mShape = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    bool mEnabled = false;
};
