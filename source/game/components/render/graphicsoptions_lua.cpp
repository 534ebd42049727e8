/*
 * Exposes GraphicsOptions to Lua scripts. Methods lists the script names; each method reads its
 * arguments from the stack, resolves the live component, forwards the call and returns the number
 * of results it pushed. When the component cannot be resolved, a switch does nothing and a
 * component query returns no result at all. The small-textures pair goes through the simulation's
 * services instead, and IsFullScreenEnabled needs neither, so these three still work on an object
 * whose component is gone.
 */
#include "game/components/render/graphicsoptions_lua.h"

#include "game/components/render/graphicsoptions.h"
#include "simlib/simhost.h"

#include <string>

namespace
{
// Returns the result count along with pushing, so a query can return this call directly to Lua.
int PushNumber(lua_State* L, int32_t value)
{
    lua_pushnumber(L, value);
    return 1;
}

int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}
} // namespace

const char* const GraphicsOptionsLuaProxy::ClassName = "GraphicsOptions";
// Script names do not always match the component's: the stencil and light map pairs each map to
// one component setter called with true or false. A new method needs a row here, ahead of the
// closing null row.
const BindingRow<GraphicsOptionsLuaProxy> GraphicsOptionsLuaProxy::Methods[] = {
    {"ToggleFullScreen", &GraphicsOptionsLuaProxy::ToggleFullScreen, nullptr},
    {"SetFullScreen", &GraphicsOptionsLuaProxy::SetFullScreen, nullptr},
    {"SetDisplayMode", &GraphicsOptionsLuaProxy::SetDisplayMode, nullptr},
    {"SetBloomEnabled", &GraphicsOptionsLuaProxy::SetBloomEnabled, nullptr},
    {"SetDistortionEnabled", &GraphicsOptionsLuaProxy::SetDistortionEnabled, nullptr},
    {"EnableStencil", &GraphicsOptionsLuaProxy::EnableStencil, nullptr},
    {"DisableStencil", &GraphicsOptionsLuaProxy::DisableStencil, nullptr},
    {"EnableLightMapComponent", &GraphicsOptionsLuaProxy::EnableLightMapComponent, nullptr},
    {"DisableLightMapComponent", &GraphicsOptionsLuaProxy::DisableLightMapComponent, nullptr},
    {"IsSmallTexturesMode", &GraphicsOptionsLuaProxy::IsSmallTexturesMode, nullptr},
    {"SetSmallTexturesMode", &GraphicsOptionsLuaProxy::SetSmallTexturesMode, nullptr},
    {"IsFullScreen", &GraphicsOptionsLuaProxy::IsFullScreen, nullptr},
    {"IsFullScreenEnabled", &GraphicsOptionsLuaProxy::IsFullScreenEnabled, nullptr},
    {"IsBloomEnabled", &GraphicsOptionsLuaProxy::IsBloomEnabled, nullptr},
    {"IsDistortionEnabled", &GraphicsOptionsLuaProxy::IsDistortionEnabled, nullptr},
    {"GetNumDisplays", &GraphicsOptionsLuaProxy::GetNumDisplays, nullptr},
    {"GetDisplayName", &GraphicsOptionsLuaProxy::GetDisplayName, nullptr},
    {"GetNumRefreshRates", &GraphicsOptionsLuaProxy::GetNumRefreshRates, nullptr},
    {"GetRefreshRate", &GraphicsOptionsLuaProxy::GetRefreshRate, nullptr},
    {"GetNumDisplayModes", &GraphicsOptionsLuaProxy::GetNumDisplayModes, nullptr},
    {"GetDisplayMode", &GraphicsOptionsLuaProxy::GetDisplayMode, nullptr},
    {"GetFullscreenDisplayID", &GraphicsOptionsLuaProxy::GetFullscreenDisplayID, nullptr},
    {"GetFullscreenDisplayRefreshRate", &GraphicsOptionsLuaProxy::GetFullscreenDisplayRefreshRate, nullptr},
    {"GetCurrentDisplayModeID", &GraphicsOptionsLuaProxy::GetCurrentDisplayModeID, nullptr},
    {nullptr, nullptr, nullptr},
};

int GraphicsOptionsLuaProxy::ToggleFullScreen(lua_State* L)
{
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->ToggleFullScreen();
    return 0;
}

int GraphicsOptionsLuaProxy::SetFullScreen(lua_State* L)
{
    // The argument is read before the component is resolved, so it is checked even when there is
    // no component to receive it. The other methods with arguments keep this order.
    const bool on = CheckBoolean(L, 1);
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetFullScreen(on);
    return 0;
}

// The component's success flag is not passed on; a script that needs the outcome has to query the
// display state afterwards.
int GraphicsOptionsLuaProxy::SetDisplayMode(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    const int32_t mode = CheckInt32(L, 2, -1);
    const bool fullScreen = CheckBoolean(L, 3);
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetDisplayMode(display, mode, fullScreen);
    return 0;
}

int GraphicsOptionsLuaProxy::SetBloomEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetBloomEnabled(on);
    return 0;
}

int GraphicsOptionsLuaProxy::SetDistortionEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetDistortionEnabled(on);
    return 0;
}

// Takes no argument: the stencil switch is split into two script methods, each with its value
// fixed.
int GraphicsOptionsLuaProxy::EnableStencil(lua_State* L)
{
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetStencilEnabled(true);
    return 0;
}

int GraphicsOptionsLuaProxy::DisableStencil(lua_State* L)
{
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetStencilEnabled(false);
    return 0;
}

// Despite the script name no component is created or enabled; this switches the light buffer's map
// lighting on.
int GraphicsOptionsLuaProxy::EnableLightMapComponent(lua_State* L)
{
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetMapLightingEnabled(true);
    return 0;
}

int GraphicsOptionsLuaProxy::DisableLightMapComponent(lua_State* L)
{
    if (GraphicsOptions* g = Resolve<GraphicsOptions>(L))
        g->SetMapLightingEnabled(false);
    return 0;
}

int GraphicsOptionsLuaProxy::IsSmallTexturesMode(lua_State* L)
{
    // Pushes false without a simulation, so a script gets a boolean in each case, unlike the
    // queries that return nothing for a missing component.
    return PushBoolean(L, mSim && GraphicsOptions::IsSmallTexturesMode(mSim->GetServices()));
}

int GraphicsOptionsLuaProxy::SetSmallTexturesMode(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    // The setting is the process's: a stale object still changes it.
    if (mSim)
        GraphicsOptions::SetSmallTexturesMode(mSim->GetServices(), on);
    return 0;
}

int GraphicsOptionsLuaProxy::IsFullScreen(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    // Zero results, not false, when the component is gone: Lua treats the missing value as nil in
    // an assignment, so a script can tell it from a window that is not full screen.
    return g ? PushBoolean(L, g->IsFullScreen()) : 0;
}

// Needs no component, so it answers true for a stale object too.
int GraphicsOptionsLuaProxy::IsFullScreenEnabled(lua_State* L)
{
    // Every system this engine runs on can show the game full screen.
    return PushBoolean(L, true);
}

int GraphicsOptionsLuaProxy::IsBloomEnabled(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushBoolean(L, g->IsBloomEnabled()) : 0;
}

int GraphicsOptionsLuaProxy::IsDistortionEnabled(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushBoolean(L, g->IsDistortionEnabled()) : 0;
}

int GraphicsOptionsLuaProxy::GetNumDisplays(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    // A count of 0 means there is no window manager or it reports no displays; no result at all
    // means there is no component.
    return g ? PushNumber(L, g->GetNumDisplays()) : 0;
}

int GraphicsOptionsLuaProxy::GetDisplayName(lua_State* L)
{
    // A display of -1 lies below the range the component accepts, so it ends as nil further down.
    const int32_t display = CheckInt32(L, 1, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    // Lua copies the bytes when the string is pushed, so this local may be destroyed on return.
    std::string name;
    if (!g)
        return 0;
    // A display that does not exist has no name: nil.
    if (!g->GetDisplayName(display, name))
        lua_pushnil(L);
    else
        lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Width and height select the resolution whose refresh rates are counted; GetRefreshRate takes the
// same three arguments followed by an index.
int GraphicsOptionsLuaProxy::GetNumRefreshRates(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    const int32_t width = CheckInt32(L, 2, -1);
    const int32_t height = CheckInt32(L, 3, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushNumber(L, g->GetNumRefreshRates(display, width, height)) : 0;
}

int GraphicsOptionsLuaProxy::GetRefreshRate(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    const int32_t width = CheckInt32(L, 2, -1);
    const int32_t height = CheckInt32(L, 3, -1);
    // The index picks one of the rates that GetNumRefreshRates counts for the same display and
    // size.
    const int32_t index = CheckInt32(L, 4, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushNumber(L, g->GetRefreshRate(display, width, height, index)) : 0;
}

int GraphicsOptionsLuaProxy::GetNumDisplayModes(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushNumber(L, g->GetNumDisplayModes(display)) : 0;
}

int GraphicsOptionsLuaProxy::GetDisplayMode(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    const int32_t mode = CheckInt32(L, 2, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    if (!g)
        return 0;
    // Left uninitialised because the component's GetDisplayMode sets all three to -1 before doing
    // anything else.
    int32_t width, height, refresh;
    g->GetDisplayMode(display, mode, width, height, refresh);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    lua_pushnumber(L, refresh);
    // Three results in the order pushed, so a script writes: width, height, refresh =
    // options:GetDisplayMode(display, mode).
    return 3;
}

int GraphicsOptionsLuaProxy::GetFullscreenDisplayID(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushNumber(L, g->GetFullscreenDisplayID()) : 0;
}

int GraphicsOptionsLuaProxy::GetFullscreenDisplayRefreshRate(lua_State* L)
{
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    // With a component but no window the script receives 60, the component's fallback, and not
    // nil.
    return g ? PushNumber(L, g->GetFullscreenDisplayRefreshRate()) : 0;
}

// The display comes from the script, whereas the two full-screen queries above take no argument
// and leave the choice to the window manager.
int GraphicsOptionsLuaProxy::GetCurrentDisplayModeID(lua_State* L)
{
    const int32_t display = CheckInt32(L, 1, -1);
    GraphicsOptions* g = Resolve<GraphicsOptions>(L);
    return g ? PushNumber(L, g->GetCurrentDisplayModeID(display)) : 0;
}
