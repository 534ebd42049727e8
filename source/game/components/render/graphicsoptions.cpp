/*
 * Looks up the owner of each setting afresh on every call, going from the component to the engine
 * services and on to the renderer's objects. Changes take three routes: full screen, bloom and
 * distortion go out as display events, display modes, depth and map lighting are direct calls, and
 * small textures go through static functions to the settings and the game renderer. Queries read
 * the owners' current state, not the last value requested. Each step of the lookup may yield null,
 * so the methods test the pointer before using it.
 */
#include "game/components/render/graphicsoptions.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/depthbuffer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/renderservices.h"
#include "renderlib/windowmanager.h"
#include "simlib/engineservices.h"
#include "simlib/entity.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/logger.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include <cstring>

namespace
{
// Null when either the services or their renderer is missing, which lets the four accessors below
// make a single test.
RenderServices* RenderOf(const Component& component)
{
    const EngineServices* services = GetComponentServices(component);
    return services ? services->render : nullptr;
}
} // namespace

WindowManager* GraphicsOptions::Window() const
{
    RenderServices* render = RenderOf(*this);
    return render ? render->GetWindowManager() : nullptr;
}

PostProcessor* GraphicsOptions::Post() const
{
    RenderServices* render = RenderOf(*this);
    return render ? render->GetPostProcessor() : nullptr;
}

DepthBuffer* GraphicsOptions::Depth() const
{
    RenderServices* render = RenderOf(*this);
    return render ? render->GetDepthBuffer() : nullptr;
}

LightBuffer* GraphicsOptions::Lights() const
{
    RenderServices* render = RenderOf(*this);
    return render ? render->GetLightBuffer() : nullptr;
}

EventDispatcher* GraphicsOptions::DisplayEvents() const
{
    return GetComponentDisplayEvents(*this);
}

// The event carries the switch as 1 or 0; without a dispatcher the request is dropped silently.
void GraphicsOptions::SendDisplayEvent(uint32_t type, bool value)
{
    if (EventDispatcher* events = DisplayEvents())
        events->Dispatch(ValueGameEvent(type, value ? 1 : 0));
}

void GraphicsOptions::ToggleFullScreen()
{
    // Without a window IsFullScreen answers false, so the toggle then asks for full screen.
    SendDisplayEvent(DISPLAY_EVENT_FULLSCREEN, !IsFullScreen());
}

void GraphicsOptions::SetFullScreen(bool on)
{
    SendDisplayEvent(DISPLAY_EVENT_FULLSCREEN, on);
}

bool GraphicsOptions::IsFullScreen() const
{
    const WindowManager* window = Window();
    return window && window->IsFullscreen();
}

bool GraphicsOptions::SetDisplayMode(int32_t display, int32_t modeIndex, bool fullScreen)
{
    WindowManager* window = Window();
    // False covers both a missing window and a mode the window manager did not set.
    return window && window->SetDisplayMode(display, modeIndex, fullScreen);
}

void GraphicsOptions::SetBloomEnabled(bool on)
{
    SendDisplayEvent(DISPLAY_EVENT_BLOOM, on);
}

void GraphicsOptions::SetDistortionEnabled(bool on)
{
    SendDisplayEvent(DISPLAY_EVENT_DISTORTION, on);
}

bool GraphicsOptions::IsBloomEnabled() const
{
    const PostProcessor* post = Post();
    // Bit 0 of the post processor's flags is bloom and bit 1 is distortion: flags of 2 mean
    // distortion alone, 3 means both.
    return post && (post->GetFlags() & 1u) != 0;
}

bool GraphicsOptions::IsDistortionEnabled() const
{
    const PostProcessor* post = Post();
    return post && (post->GetFlags() & 2u) != 0;
}

void GraphicsOptions::SetStencilEnabled(bool on)
{
    // Unlike bloom, this acts on the depth buffer directly and sends no event.
    if (DepthBuffer* depth = Depth())
        depth->SetEnabled(on);
}

void GraphicsOptions::SetMapLightingEnabled(bool on)
{
    LightBuffer* lights = Lights();
    // Both branches test the pointer, so without a light buffer neither call is made.
    if (lights && on)
        lights->EnableMapLighting();
    else if (lights)
        lights->DisableMapLighting();
}

bool GraphicsOptions::IsSmallTexturesMode(const EngineServices& services)
{
    // The renderer's switch while there is one; the saved setting otherwise,
    // which is what the renderer starts from.
    if (GameRenderer* renderer = services.render ? services.render->GetGameRenderer() : nullptr)
        return renderer->GetUseSmallTextures();
    return IsSmallTexturesSetting(services.settings);
}

// Only the exact text "true" counts; a missing value, "True" or "1" reads as false.
// SetSmallTexturesMode writes the matching "true" or "false".
bool GraphicsOptions::IsSmallTexturesSetting(const Settings* settings)
{
    const char* small = settings ? settings->GetValue("graphics", "use_small_textures", SETTINGS_FILE_USER) : nullptr;
    return small && strcmp(small, "true") == 0;
}

// The settings and the renderer are handled independently, so either may be absent. With settings
// but no renderer, the stored value is what IsSmallTexturesMode then answers.
void GraphicsOptions::SetSmallTexturesMode(const EngineServices& services, bool on)
{
    if (Settings* settings = services.settings)
    {
        settings->SetValue("graphics", "use_small_textures", on ? "true" : "false", SETTINGS_FILE_USER);
        if (!settings->Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER))
            LogMessage(LOG_WARNING, LOG_RENDER, "SetSmallTexturesMode: the settings could not be saved");
    }
    // Runs whether or not the save worked, so the running game follows the switch even if the file
    // does not.
    if (GameRenderer* renderer = services.render ? services.render->GetGameRenderer() : nullptr)
        renderer->SetUseSmallTextures(on);
}

int32_t GraphicsOptions::GetNumDisplays() const
{
    const WindowManager* window = Window();
    return window ? window->GetNumDisplays() : 0;
}

bool GraphicsOptions::GetDisplayName(int32_t display, std::string& name) const
{
    const WindowManager* window = Window();
    // Valid indices run from 0 to the count less one: with two displays, 0 and 1 pass while -1 and
    // 2 are refused before the name is touched.
    if (!window || display < 0 || display >= window->GetNumDisplays())
        return false;
    name = window->GetDisplayName(display);
    return true;
}

int32_t GraphicsOptions::GetNumDisplayModes(int32_t display) const
{
    const WindowManager* window = Window();
    return window ? window->GetNumDisplayModes(display) : 0;
}

void GraphicsOptions::GetDisplayMode(int32_t display, int32_t modeIndex, int32_t& width, int32_t& height,
                                     int32_t& refresh) const
{
    // Set before the window is looked up, so the caller's variables hold -1 even when there is no
    // window to fill them.
    width = height = refresh = -1;
    if (const WindowManager* window = Window())
        window->GetDisplayMode(display, modeIndex, width, height, refresh);
}

int32_t GraphicsOptions::GetNumRefreshRates(int32_t display, int32_t width, int32_t height) const
{
    const WindowManager* window = Window();
    return window ? window->GetNumRefreshRates(display, width, height) : 0;
}

int32_t GraphicsOptions::GetRefreshRate(int32_t display, int32_t width, int32_t height, int32_t index) const
{
    const WindowManager* window = Window();
    return window ? window->GetRefreshRate(display, width, height, index) : 0;
}

int32_t GraphicsOptions::GetCurrentDisplayModeID(int32_t display) const
{
    const WindowManager* window = Window();
    return window ? window->GetCurrentDisplayModeID(display) : 0;
}

int32_t GraphicsOptions::GetFullscreenDisplayID() const
{
    const WindowManager* window = Window();
    return window ? window->GetFullscreenDisplayID() : 0;
}

int32_t GraphicsOptions::GetFullscreenDisplayRefreshRate() const
{
    const WindowManager* window = Window();
    // The fallback without a window is 60 here, where the other numeric queries use 0 or -1.
    return window ? window->GetFullscreenDisplayRefreshRate() : 60;
}
