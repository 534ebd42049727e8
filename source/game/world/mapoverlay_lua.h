#pragma once

// What the map overlays' script classes share: the layer handle argument and
// the handlers of the methods every overlay has. An overlay's proxy derives
// from MapOverlayLuaProxy<its class> and lists these in its own table.

#include "simlib/component_lua.h"
#include "systemlib/resourcemanager.h"

#include <string>

// A layer handle argument: a number that names no handle gives the invalid one.
inline ResourceHandle CheckLayerHandle(lua_State* L, int index)
{
    const double value = luaL_checknumber(L, index);
    return value >= 0.0 && value < 4294967295.0 ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE;
}

template <class Overlay>
struct MapOverlayLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;

    int SetUpdateInterval(lua_State* L)
    {
        Overlay* overlay = Resolve<Overlay>(L);
        if (!overlay)
            return 0;
        overlay->SetUpdateInterval(CheckFloat(L, 1));
        return 0;
    }

    int AddRenderLayer(lua_State* L)
    {
        Overlay* overlay = Resolve<Overlay>(L);
        if (!overlay)
            return 0;
        overlay->AddRenderLayer(CheckLayerHandle(L, 1));
        return 0;
    }

    int GetAsString(lua_State* L)
    {
        Overlay* overlay = Resolve<Overlay>(L);
        if (!overlay)
            return 0;
        const std::string text = overlay->GetAsString();
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }

    int SetFromString(lua_State* L)
    {
        Overlay* overlay = Resolve<Overlay>(L);
        if (!overlay)
            return 0;
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);
        overlay->SetFromString(std::string(text, length));
        return 0;
    }
};
