#include "scriptlib/scriptnatives.h"

#include "scriptlib/scriptfiles.h"
#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"
#include "systemlib/textutil.h"

#include "mathlib/mathutil.h"
#include "mathlib/noise.h"
#include "systemlib/hashedstring.h"
#include "systemlib/timer.h"

#include "lua.hpp"
// after lua.hpp, which gives lua.h its C linkage
#include "lengine.h"

#include <cmath>
#include <cstring>
#include <mutex>

int LuaCreateTable(lua_State* L)
{
    int narr = static_cast<int>(luaL_optinteger(L, 1, 0));
    int nrec = static_cast<int>(luaL_optinteger(L, 2, 0));
    // Negative sizes would be taken as huge unsigned sizes by the interpreter.
    lua_createtable(L, narr < 0 ? 0 : narr, nrec < 0 ? 0 : nrec);
    return 1;
}

int LuaVisitURL(lua_State* L)
{
    const char* url = luaL_checkstring(L, 1);
    ScriptHost* host = ScriptHost::FromState(L);
    if (host && (CompareNoCase(url, "http://", 7) == 0 || CompareNoCase(url, "https://", 8) == 0))
        host->GetScriptServices().OpenUrl(url);
    return 0;
}

float AngleDiffDegrees(float a, float b)
{
    const float k = 0.017453292f;
    return AngleDifference(a * k, b * k) / k;
}

int LuaAngleDiff(lua_State* L)
{
    float b = static_cast<float>(luaL_checknumber(L, 2));
    float a = static_cast<float>(luaL_checknumber(L, 1));
    lua_pushnumber(L, AngleDiffDegrees(a, b));
    return 1;
}

int LuaHash(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(StringHash(luaL_checkstring(L, 1))));
    return 1;
}

int LuaWallTime(lua_State* L)
{
    // Both script threads may make the first call; start the clock once.
    static std::once_flag started;
    std::call_once(started, [] { GetScriptTimer().Reset(); });
    lua_pushnumber(L, GetScriptTimer().GetElapsedSeconds());
    return 1;
}

int LuaVornLoadLua(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    std::string bytes;
    // A script-given path: one outside the scripts' area is as good as missing.
    if (!IsScriptPathAllowed(path, false) || !ReadWholeScriptFile(path, bytes))
        return 0;
    std::string name = "@" + GetScriptWorkingFolder() + "/";
    for (char& c : name)
        if (c == '\\')
            c = '/';
    name += path;
    // The compiled function, or the compiler's message: one value either way.
    luaL_loadbuffer(L, bytes.data(), bytes.size(), name.c_str());
    return 1;
}

int LuaVornFileExists(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (!IsScriptPathAllowed(path, false) || !ScriptFileExistsOnDataMount(path))
        return 0;
    lua_pushvalue(L, 1);
    return 1;
}

int LuaPerlin(lua_State* L)
{
    double x = luaL_checknumber(L, 1);
    double y = luaL_checknumber(L, 2);
    double z = luaL_checknumber(L, 3);
    if (!sPerlinNoise)
        return luaL_error(L, "perlin: the noise object does not exist");
    lua_pushnumber(L, sPerlinNoise->Noise(x, y, z));
    return 1;
}

int LuaGetSize(lua_State* L)
{
    long size = lua_valuesize(L, 1);
    if (size < 0)
        return 0;
    lua_pushnumber(L, static_cast<lua_Number>(size));
    return 1;
}
