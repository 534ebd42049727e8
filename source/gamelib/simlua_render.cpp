// Sim script class: rendering switches, assets and the canopy overlay.
// The renderer, its font, effect, texture and atlas managers, the animation
// manager and the canopy renderer arrive with the rendering library; until
// then their methods check their arguments, log once and do nothing.

#include "systemlib/absentservice.h"
#include "gamelib/game.h"
#include "gamelib/simluaproxy.h"
#include "gamelib/userfileaccess.h"
#include "simlib/sim.h"
#include "systemlib/logger.h"

#include "lua.hpp"

#include <algorithm>
#include <cmath>

namespace
{
// Out-of-range values are clamped to [0, 1] first: the plain byte cut would
// turn 1.2 into 50 and -0.1 into 231.
uint8_t ColourByte(lua_Number value)
{
    const double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    return static_cast<uint8_t>(static_cast<int>(v * 255.0 + 0.5) & 0xFF);
}

int CheckNumberAndLog(lua_State* L, const char* method)
{
    luaL_checknumber(L, 1);
    LogAbsentService(method, "canopy renderer");
    return 0;
}
} // namespace

int SimLuaProxy::SetAmbientColour(lua_State* L)
{
    const uint8_t r = ColourByte(luaL_checknumber(L, 1));
    const uint8_t g = ColourByte(luaL_checknumber(L, 2));
    const uint8_t b = ColourByte(luaL_checknumber(L, 3));
    mSim->SetAmbientColour(r, g, b, 255);
    return 0;
}

int SimLuaProxy::GetAmbientColour(lua_State* L)
{
    const uint8_t* c = mSim->GetAmbientColour();
    lua_pushnumber(L, c[0]);
    lua_pushnumber(L, c[1]);
    lua_pushnumber(L, c[2]);
    return 3;
}

int SimLuaProxy::LoadFont(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    LogAbsentService("LoadFont", "font manager");
    return 0;
}

int SimLuaProxy::UnloadFont(lua_State* L)
{
    luaL_checkstring(L, 1);
    LogAbsentService("UnloadFont", "font manager");
    return 0;
}

int SimLuaProxy::SetErosionTexture(lua_State* L)
{
    luaL_checkstring(L, 1);
    LogAbsentService("SetErosionTexture", "animation manager");
    return 0;
}

int SimLuaProxy::SetFilmScratchTexture(lua_State* L)
{
    luaL_checkstring(L, 1);
    LogAbsentService("SetFilmScratchTexture", "animation manager");
    return 0;
}

int SimLuaProxy::SetRenderPassDefaultEffect(lua_State* L)
{
    luaL_checknumber(L, 1);
    luaL_checkstring(L, 2);
    LogAbsentService("SetRenderPassDefaultEffect", "renderer");
    return 0;
}

int SimLuaProxy::AtlasContains(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    LogAbsentService("AtlasContains", "atlas manager");
    lua_pushboolean(L, 0);
    return 1;
}

int SimLuaProxy::PrintTextureInfo(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, "");
    // A script never chooses where the list is written: any path given
    // becomes the one fixed dump file of the user folder.
    const std::string target = path[0] ? UserFileAccess::GetTextureDumpPath() : std::string("standard output");
    if (path[0] && target != path)
        LogMessage(LOG_INFO, LOG_RENDER, "PrintTextureInfo: '%s' is written as %s", path, target.c_str());
    LogAbsentService("PrintTextureInfo", "texture manager");
    return 0;
}

int SimLuaProxy::DebugStringScreen(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checknumber(L, 2);
    luaL_checknumber(L, 3);
    luaL_checknumber(L, 4);
    // Drawn by the front-end debug renderer, which arrives with the renderer.
    return 0;
}

int SimLuaProxy::GetDebugRenderEnabled(lua_State* L)
{
    cGame* game = Game();
    lua_pushboolean(L, game && game->IsDebugRenderEnabled());
    return 1;
}

int SimLuaProxy::SetDebugRenderEnabled(lua_State* L)
{
    const bool on = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
    if (cGame* game = Game())
        game->SetDebugRenderEnabled(on);
    return 0;
}

int SimLuaProxy::GetDebugPhysicsRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mSim->GetDebugPhysicsRenderEnabled());
    return 1;
}

int SimLuaProxy::SetDebugPhysicsRenderEnabled(lua_State* L)
{
    mSim->SetDebugPhysicsRenderEnabled(lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1));
    return 0;
}

int SimLuaProxy::UpdateCanopyRenderer(lua_State* L)
{
    return CheckNumberAndLog(L, "UpdateCanopyRenderer");
}
int SimLuaProxy::SetCanopyRotSpeed(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyRotSpeed");
}
int SimLuaProxy::SetCanopyTransSpeed(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyTransSpeed");
}
int SimLuaProxy::SetCanopyMaxRotation(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyMaxRotation");
}
int SimLuaProxy::SetCanopyMaxTranslation(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyMaxTranslation");
}
int SimLuaProxy::SetCanopyScale(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyScale");
}
int SimLuaProxy::SetCanopyStrength(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyStrength");
}
int SimLuaProxy::SetCanopyEnabled(lua_State* L)
{
    luaL_checkboolean(L, 1);
    LogAbsentService("SetCanopyEnabled", "canopy renderer");
    return 0;
}
int SimLuaProxy::SetCanopyTexture(lua_State* L)
{
    luaL_checkstring(L, 1);
    LogAbsentService("SetCanopyTexture", "canopy renderer");
    return 0;
}
int SimLuaProxy::SetCanopyTileGridRadius(lua_State* L)
{
    luaL_checkinteger(L, 1);
    LogAbsentService("SetCanopyTileGridRadius", "canopy renderer");
    return 0;
}
int SimLuaProxy::SetCanopyTileDistance(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyTileDistance");
}
int SimLuaProxy::SetCanopyCullTileDistance(lua_State* L)
{
    return CheckNumberAndLog(L, "SetCanopyCullTileDistance");
}

int SimLuaProxy::SetCanopyTileTypes(lua_State* L)
{
    // The table is the last argument; with none, argument 1 is checked (index
    // 0 is no stack slot).
    const int index = std::max(lua_gettop(L), 1);
    luaL_checktype(L, index, LUA_TTABLE);
    uint8_t kept[16] = {};
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        const lua_Integer value = lua_tointeger(L, -1);
        if (count < 16)
            kept[count] = static_cast<uint8_t>(value & 0xFF);
        ++count;
        lua_pop(L, 1);
    }
    // The canopy renderer takes (count, kept) and logs above 16 itself.
    (void)kept;
    LogAbsentService("SetCanopyTileTypes", "canopy renderer");
    return 0;
}
