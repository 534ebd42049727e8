// wlua: runs one script file under the engine's interpreter, with the library
// set the engine opens, so that its output can be compared with the stock
// interpreter's. Usage: wlua <script.lua>. What the script prints goes to
// standard output; a load or run error goes to standard error (with the
// engine's traceback) and the exit status is 1.
//
// The file is read here rather than through `luaL_loadfile`: the engine's
// loader reads only through the file layer, which this runner does not set
// up. The chunk is named "@<path>" as the stock interpreter names it, so
// error positions read the same under both.

#include "lua.hpp"
#include "lengine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

static int Traceback(lua_State* L)
{
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: wlua <script.lua>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "wlua: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    lua_State* L = luaL_newstate();
    if (!L)
    {
        std::fprintf(stderr, "wlua: cannot create a script state\n");
        return 1;
    }
    luaL_openlibs(L);

    int status = 1;
    std::string name = std::string("@") + argv[1];
    lua_pushcfunction(L, &Traceback);
    if (luaL_loadbuffer(L, code.data(), code.size(), name.c_str()) == 0 && lua_pcall(L, 0, 0, 1) == 0)
        status = 0;
    if (status != 0)
    {
        const char* message = lua_tostring(L, -1);
        std::fflush(stdout);
        std::fprintf(stderr, "wlua: %s\n", message ? message : "(error object is not a string)");
    }
    lua_close(L);
    std::fflush(stdout);
    return status;
}
