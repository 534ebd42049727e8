#pragma once

// The component through which scripts read and change the display and
// graphics settings: full screen and display modes (the window manager),
// bloom and distortion (display events the game object hands to the post
// processor), the depth pass, the light buffer's map lighting and the
// small-textures setting kept in [graphics] of the user settings. It holds
// no state: everything it touches lives with its owner, reached through the
// entity's simulation. Without a renderer the queries answer empty values
// and the switches do nothing.

#include "simlib/component.h"

#include <string>

class DepthBuffer;
class Settings;
struct EngineServices;
class EventDispatcher;
class LightBuffer;
class PostProcessor;
class WindowManager;

class GraphicsOptions : public Component
{
public:
    static ::ComponentID ComponentID() { return MakeComponentID("GraphicsOptions"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "GraphicsOptions"; }

    // Display event 0 with the opposite of the window's full-screen flag,
    // or with the value.
    void ToggleFullScreen();
    void SetFullScreen(bool on);
    bool IsFullScreen() const;
    bool SetDisplayMode(int32_t display, int32_t modeIndex, bool fullScreen);
    // Display events 3 and 4, handled by the game object before they return.
    void SetBloomEnabled(bool on);
    void SetDistortionEnabled(bool on);
    bool IsBloomEnabled() const;
    bool IsDistortionEnabled() const;
    void SetStencilEnabled(bool on);
    void SetMapLightingEnabled(bool on);

    // The process's small-textures switch: the game renderer's, kept in the
    // settings for the next start (without a renderer, what the settings
    // say). Setting it stores "use_small_textures" in [graphics], saves the
    // user settings (a failed save is logged and the switch changes anyway)
    // and makes later texture uploads follow it.
    static bool IsSmallTexturesMode(const EngineServices& services);
    static void SetSmallTexturesMode(const EngineServices& services, bool on);
    // The saved switch ("use_small_textures" is "true"); false without settings.
    static bool IsSmallTexturesSetting(const Settings* settings);

    int32_t GetNumDisplays() const;
    // False (nothing written) for a display that does not exist.
    bool GetDisplayName(int32_t display, std::string& name) const;
    int32_t GetNumDisplayModes(int32_t display) const;
    // -1, -1, -1 for a display or index out of range.
    void GetDisplayMode(int32_t display, int32_t modeIndex, int32_t& width, int32_t& height, int32_t& refresh) const;
    int32_t GetNumRefreshRates(int32_t display, int32_t width, int32_t height) const;
    int32_t GetRefreshRate(int32_t display, int32_t width, int32_t height, int32_t index) const;
    int32_t GetCurrentDisplayModeID(int32_t display) const;
    int32_t GetFullscreenDisplayID() const;
    int32_t GetFullscreenDisplayRefreshRate() const;

private:
    WindowManager* Window() const;
    PostProcessor* Post() const;
    DepthBuffer* Depth() const;
    LightBuffer* Lights() const;
    EventDispatcher* DisplayEvents() const;
    void SendDisplayEvent(uint32_t type, bool value);
};
