#pragma once

// The native functions the engine offers to scripts besides the script
// classes. walltime, vornloadlua, vornfileexists and perlin serve the
// world-generation state too.

struct lua_State;

int LuaCreateTable(lua_State* L);    // createTable([narr [, nrec]]) -> table
int LuaVisitURL(lua_State* L);       // VisitURL(url): http and https only
int LuaAngleDiff(lua_State* L);      // anglediff(a, b) -> degrees in [-180, 180]
int LuaHash(lua_State* L);           // hash(text) -> unsigned StringHash
int LuaWallTime(lua_State* L);       // walltime() -> seconds since its first call
int LuaVornLoadLua(lua_State* L);    // vornloadlua(path) -> function, message, or nothing
int LuaVornFileExists(lua_State* L); // vornfileexists(path) -> path, or nothing
int LuaPerlin(lua_State* L);         // perlin(x, y, z) -> [0, 1]
int LuaGetSize(lua_State* L);        // debug.getsize(value) -> bytes, or nothing

// The single-precision angle difference behind anglediff.
float AngleDiffDegrees(float a, float b);
