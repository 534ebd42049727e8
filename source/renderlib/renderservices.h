#pragma once

// What the game object and the script classes ask of the renderer and the
// window, and the sub-services they reach through it: the renderer's assets
// (renderassets.h), its debug drawing (debugdrawing.h) and the canopy
// overlay of the light pass (canopyoverlay.h). One object per process,
// made by the application: the GL back-end (OpenGL/glrenderservices.h) on
// the window back-end the application picked, or for a run without a
// renderer the null back-end (null/nullrenderservices.h). Main thread only.

#include "systemlib/polymorphicbase.h"

class CanopyOverlay;
class DebugDrawing;
class DepthBuffer;
class EventDispatcher;
class GameRenderer;
class LightBuffer;
class PostProcessor;
class RenderAssets;
class WindowManager;

class RenderServices : public PolymorphicBase
{
public:
    // The window and its GL context, made on the main thread from the
    // [graphics] settings; the window takes display events 0 to 2 from the
    // dispatcher and sends it 1, 2 and 6. False when the game cannot start.
    virtual bool InitializeOnMainThread(EventDispatcher* displayEvents) = 0;
    // The renderer's managers and shared vertex layouts; false when the game
    // cannot start.
    virtual bool InitializeOffMainThread() = 0;
    // Handles the window's messages since the last call (size, place,
    // close, focus) and queues them for the input manager.
    virtual void PumpWindowMessages() = 0;
    // The renderer that draws each frame and the window that presents it;
    // null for a run without a renderer.
    virtual GameRenderer* GetGameRenderer() = 0;
    virtual WindowManager* GetWindowManager() = 0;
    // The frame's passes around the world's drawing, made with the
    // renderer's resources; null for a run without a renderer.
    virtual LightBuffer* GetLightBuffer() = 0;
    virtual DepthBuffer* GetDepthBuffer() = 0;
    virtual PostProcessor* GetPostProcessor() = 0;

    // The sub-services scripts and components reach: the assets (fonts,
    // atlases, textures, effects, animations), the debug drawing and the
    // canopy overlay. Each is a real or a null back-end, never missing.
    virtual RenderAssets& GetAssets() = 0;
    virtual DebugDrawing& GetDebugDrawing() = 0;
    virtual CanopyOverlay& GetCanopy() = 0;

    // The window's client size in pixels; false (nothing written) without a window.
    virtual bool GetWindowSize(float& width, float& height) const = 0;
    // Whether the game window has the keyboard focus.
    virtual bool HasWindowFocus() const = 0;
};
