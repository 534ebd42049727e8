// Sim script class: rendering switches, assets and the canopy overlay,
// through the renderer services of the Sim's set.

#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "gamelib/userfileaccess.h"
#include "renderlib/canopyoverlay.h"
#include "renderlib/debugdrawing.h"
#include "renderlib/renderassets.h"
#include "renderlib/renderservices.h"
#include "systemlib/logger.h"

#include "lua.hpp"

#include <algorithm>
#include <cmath>

// Hands script settings for the ambient colour, fonts, textures, debug drawing and the canopy
// overlay to the Sim, the game or the renderer services, and answers a few queries about them.
// Values are taken from the Lua stack first and then passed on, so a failed luaL check raises a
// Lua error before the setting is touched. The code keeps no state of its own: getters ask the
// owner at each call. The returned number tells Lua how many results were pushed, 0 for the
// setters.
int SimLuaProxy::SetAmbientColour(lua_State* L)
{
    const uint8_t r = CheckColourByte(L, 1);
    const uint8_t g = CheckColourByte(L, 2);
    const uint8_t b = CheckColourByte(L, 3);
    // Scripts choose only the three colours; the fourth value is fixed at 255, and
    // GetAmbientColour leaves it out of its answer.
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
    const char* font = luaL_checkstring(L, 1);
    const char* alias = luaL_checkstring(L, 2);
    Services().render->GetAssets().RegisterFont(font, HashedString(alias));
    return 0;
}

int SimLuaProxy::UnloadFont(lua_State* L)
{
    // LoadFont registers a font under the hash of its second argument, so the alias is what
    // belongs here, not the font's own name.
    Services().render->GetAssets().UnregisterFont(HashedString(luaL_checkstring(L, 1)));
    return 0;
}

int SimLuaProxy::SetErosionTexture(lua_State* L)
{
    Services().render->GetAssets().SetErosionTexture(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::SetFilmScratchTexture(lua_State* L)
{
    Services().render->GetAssets().SetFilmScratchTexture(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::SetRenderPassDefaultEffect(lua_State* L)
{
    // Read as a plain number and cut towards zero, so 2.9 selects pass 2.
    const int32_t pass = static_cast<int32_t>(luaL_checknumber(L, 1));
    Services().render->GetAssets().SetRenderPassDefaultEffect(pass, HashedString(luaL_checkstring(L, 2)));
    return 0;
}

int SimLuaProxy::AtlasContains(lua_State* L)
{
    const char* atlas = luaL_checkstring(L, 1);
    const char* region = luaL_checkstring(L, 2);
    lua_pushboolean(L, Services().render->GetAssets().AtlasContains(atlas, region));
    return 1;
}

int SimLuaProxy::PrintTextureInfo(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, "");
    // A script never chooses where the list is written: any path given
    // becomes the one fixed dump file of the user folder.
    const std::string target = path[0] ? UserFileAccess::GetTextureDumpPath() : std::string();
    // The replacement is logged only when it changes something: not when no path was given, nor
    // when the script already named the fixed file.
    if (path[0] && target != path)
        LogMessage(LOG_INFO, LOG_RENDER, "PrintTextureInfo: '%s' is written as %s", path, target.c_str());
    // Without a path the target is empty, which leaves it to DumpTextureList where the list goes.
    Services().render->GetAssets().DumpTextureList(target);
    return 0;
}

int SimLuaProxy::DebugStringScreen(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const float x = CheckFloat(L, 2);
    const float y = CheckFloat(L, 3);
    const float size = CheckFloat(L, 4);
    Services().render->GetDebugDrawing().AddDebugString(text, x, y, size, 1, 1);
    return 0;
}

int SimLuaProxy::GetDebugRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mGame.IsDebugRenderEnabled());
    return 1;
}

int SimLuaProxy::SetDebugRenderEnabled(lua_State* L)
{
    // Only a real true switches drawing on. lua_toboolean alone would also take 0, a text or a
    // table for true; here these, like nil or no argument, switch it off.
    const bool on = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
    mGame.SetDebugRenderEnabled(on);
    return 0;
}

int SimLuaProxy::GetDebugPhysicsRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mSim->GetDebugPhysicsRenderEnabled());
    return 1;
}

int SimLuaProxy::SetDebugPhysicsRenderEnabled(lua_State* L)
{
    // The same strict rule as in SetDebugRenderEnabled: anything but a real true means off.
    mSim->SetDebugPhysicsRenderEnabled(lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1));
    return 0;
}

// This method and the canopy setters below fetch the overlay from the render services at each
// call, so no pointer to it is kept that could outlive it.
int SimLuaProxy::UpdateCanopyRenderer(lua_State* L)
{
    Services().render->GetCanopy().UpdateCanopy(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyRotSpeed(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyRotSpeed(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyTransSpeed(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyTransSpeed(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyMaxRotation(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyMaxRotation(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyMaxTranslation(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyMaxTranslation(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyScale(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyScale(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyStrength(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyStrength(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyEnabled(lua_State* L)
{
    // Unlike the debug switches above, which read a wrong type as off, this one puts its argument
    // through a check.
    Services().render->GetCanopy().SetCanopyEnabled(luaL_checkboolean(L, 1) != 0);
    return 0;
}
int SimLuaProxy::SetCanopyTexture(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyTexture(luaL_checkstring(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyTileGridRadius(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyTileGridRadius(static_cast<int32_t>(luaL_checkinteger(L, 1)));
    return 0;
}
int SimLuaProxy::SetCanopyTileDistance(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyTileDistance(CheckFloat(L, 1));
    return 0;
}
int SimLuaProxy::SetCanopyCullTileDistance(lua_State* L)
{
    Services().render->GetCanopy().SetCanopyCullTileDistance(CheckFloat(L, 1));
    return 0;
}

int SimLuaProxy::SetCanopyTileTypes(lua_State* L)
{
    // The table is the last argument; with none, argument 1 is checked (index
    // 0 is no stack slot).
    const int index = std::max(lua_gettop(L), 1);
    luaL_checktype(L, index, LUA_TTABLE);
    // Starts as zeros, so slots the table does not fill are handed over as 0.
    uint8_t kept[16] = {};
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        // A value that is not a number reads as 0 and still takes up a slot, so the later values
        // keep their places.
        const lua_Integer value = lua_tointeger(L, -1);
        // Guards the 16 slots. Only the low byte is stored: 257 becomes 1 and -1 becomes 255.
        if (count < 16)
            kept[count] = static_cast<uint8_t>(value & 0xFF);
        // Counts the values beyond 16 too, so the renderer learns the true size: a table of 20
        // gives a count of 20 with 16 types kept. The receiver must therefore not read as many
        // entries as the count says.
        ++count;
        // Leaves the key on top for the next lua_next.
        lua_pop(L, 1);
    }
    // The canopy renderer logs above 16 itself.
    Services().render->GetCanopy().SetCanopyTileTypes(count, kept);
    return 0;
}
