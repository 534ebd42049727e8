#pragma once

// Argument readers and checks the WorldSimActual rows share.

#include "lua.hpp"
#include "maplib/tilegrid.h"
#include "worldgenlib/blurmaps.h"
#include "worldgenlib/generationcontrol.h"
#include "worldgenlib/worldsimactual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace WorldSimLuaArgs
{
// A script's tile type for the grid's sets: one outside 0 to 255 names no
// type at all.
inline int32_t SetType(lua_Integer t)
{
    return t >= 0 && t <= 255 ? static_cast<int32_t>(t) : -1;
}

// An unchecked number argument (0 when missing or not a number).
inline double Number(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}

// An unchecked integer argument, truncated; a value that is not finite or
// lies beyond the 32-bit range reads as 0 instead of being cast.
inline int64_t Integer(lua_State* L, int index)
{
    const double v = std::trunc(lua_tonumber(L, index));
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int64_t>(v) : 0;
}

// A checked finite number.
inline double CheckFinite(lua_State* L, int index)
{
    const double v = luaL_checknumber(L, index);
    luaL_argcheck(L, std::isfinite(v), index, "number must be finite");
    return v;
}

// A tile type argument: an integer 0 to 255.
inline uint8_t TileTypeArgument(lua_State* L, int index, lua_Integer value)
{
    luaL_argcheck(L, value >= 0 && value <= 255, index, "tile type must be 0 to 255");
    return static_cast<uint8_t>(value);
}

// Raises the reason when the generation must stop (cancelled, past its time).
inline void CheckStop(lua_State* L, const WorldSimActual& world)
{
    if (const GenerationControl* control = world.GetControl())
        if (const char* reason = control->StopReason())
            luaL_error(L, "%s", reason);
}

inline TileGrid& RequireTileMap(lua_State* L, WorldSimActual& world)
{
    TileGrid* map = world.GetTileMap();
    if (!map)
        luaL_error(L, "WorldSim: no tile map (ConvertToTileMap first)");
    return *map;
}

// The Gaussian kernel of a script's size and sigma into `kernel`; raises for
// a sigma that gives no kernel (before anything is allocated).
inline int32_t CheckKernel(lua_State* L, int sizeIndex, int sigmaIndex, std::vector<float>& kernel)
{
    const int32_t k = KernelSize(Integer(L, sizeIndex));
    const double sigma = Number(L, sigmaIndex);
    if (!std::isfinite(sigma) || !GaussianKernel(kernel, k, static_cast<float>(sigma)))
        luaL_argerror(L, sigmaIndex, "sigma must be a finite number other than 0");
    return k;
}

// A zero-based table of the map's values, then its width and height.
inline int PushMap(lua_State* L, const std::vector<float>& map, int32_t w, int32_t h)
{
    const int n = static_cast<int>(map.size());
    lua_createtable(L, n > 0 ? n - 1 : 0, 1);
    for (int i = 0; i < n; ++i)
    {
        lua_pushnumber(L, map[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i);
    }
    lua_pushinteger(L, w);
    lua_pushinteger(L, h);
    return 3;
}

inline void StandardError(const char* line)
{
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

// A node or vertex name: a script text of any length (a number reads as its
// text); anything else is refused.
inline std::string Name(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return std::string(text, length);
}

inline int GraphFull(lua_State* L)
{
    return luaL_error(L, "WorldSim: the graph holds at most %d areas", int(BoostMap::kMaxVertices));
}

// A colour component of 0 to 1 as a byte; outside values are clamped first
// and one that is not a number reads as 0.
inline uint8_t ColourByte(double v)
{
    const double c = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    return static_cast<uint8_t>(c * 255.0);
}
} // namespace WorldSimLuaArgs
