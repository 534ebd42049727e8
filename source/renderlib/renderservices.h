#pragma once

// What the game object and the script classes ask of the renderer, its
// managers (fonts, textures, atlases, animations), its debug drawing, the
// canopy overlay of the light pass and the window. One object per process,
// made by the application: the GL back-end (OpenGL/glrenderservices.h) on
// the window back-end the application picked, or for a run without a
// renderer the null back-end (null/nullrenderservices.h). Main thread only.

#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

class AnimationTextures;
class DepthBuffer;
class EventDispatcher;
class GameRenderer;
class LightBuffer;
class PostProcessor;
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

    // Fonts: the alias names the font loaded under fontName in the font
    // manager (an invalid handle when none is), replacing what it named.
    virtual void RegisterFont(const char* fontName, const HashedString& alias) = 0;
    virtual void UnregisterFont(const HashedString& alias) = 0;

    // The animation manager's erosion and film-scratch textures (file names).
    virtual void SetErosionTexture(const char* file) = 0;
    virtual void SetFilmScratchTexture(const char* file) = 0;
    // Who answers those two: the game object's animation manager once it is
    // made (not owned; null again before it goes). A run without a renderer
    // has no animation manager and ignores it.
    virtual void SetAnimationTextures(AnimationTextures* textures) = 0;

    // The loaded effect of that name becomes the default effect of the
    // render pass (0 depth pre-pass, 1 bloom, 2 normal).
    virtual void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) = 0;

    // Whether the named atlas has the named region.
    virtual bool AtlasContains(const char* atlas, const char* region) = 0;

    // The texture manager's list of textures, written to the file, or to
    // standard output when path is empty.
    virtual void DumpTextureList(const std::string& path) = 0;

    // A text for the front-end debug layer, drawn with the next frame.
    // Anchor codes 0 to 2 per axis.
    virtual void AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor) = 0;

    // The canopy overlay: one update with the number, and its parameters.
    virtual void UpdateCanopy(float value) = 0;
    virtual void SetCanopyRotSpeed(float value) = 0;
    virtual void SetCanopyTransSpeed(float value) = 0;
    virtual void SetCanopyMaxRotation(float value) = 0;
    virtual void SetCanopyMaxTranslation(float value) = 0;
    virtual void SetCanopyScale(float value) = 0;
    virtual void SetCanopyStrength(float value) = 0;
    virtual void SetCanopyEnabled(bool enabled) = 0;
    virtual void SetCanopyTexture(const char* file) = 0;
    virtual void SetCanopyTileGridRadius(int32_t radius) = 0;
    virtual void SetCanopyTileDistance(float value) = 0;
    virtual void SetCanopyCullTileDistance(float value) = 0;
    // count values were given; the first (at most 16) are in types.
    virtual void SetCanopyTileTypes(uint32_t count, const uint8_t* types) = 0;

    // The window's client size in pixels; false (nothing written) without a window.
    virtual bool GetWindowSize(float& width, float& height) const = 0;
    // Whether the game window has the keyboard focus.
    virtual bool HasWindowFocus() const = 0;
};
