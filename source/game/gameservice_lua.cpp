// The script class GameService and its object TheGameService: each method
// is called with the colon form on TheGameService, and a first argument that
// is not that object raises "Bad argument supplied.".

#include "game/wildlorngameservice.h"
#include "scriptlib/luabinding.h"

namespace
{
// The record a GameService script object owns: the service it speaks for
// (which outlives every script state).
struct GameServiceLuaProxy
{
    WildlornGameService* mService;

    static const char* const ClassName;
    static const BindingRow<GameServiceLuaProxy> Methods[];
};
const char* const GameServiceLuaProxy::ClassName = "GameService";

WildlornGameService& CheckService(lua_State* L)
{
    GameServiceLuaProxy* proxy = LuaBinding<GameServiceLuaProxy>::Test(L, 1);
    if (!proxy || !proxy->mService)
        luaL_error(L, "Bad argument supplied.");
    return *proxy->mService;
}

// RegisterAchievement(name, id, number): the number must be given and is
// not used.
int RegisterAchievement(lua_State* L)
{
    WildlornGameService& service = CheckService(L);
    const char* name = luaL_checkstring(L, 2);
    const char* id = luaL_checkstring(L, 3);
    luaL_checknumber(L, 4);
    service.RegisterAchievement(name, PlayerId(id));
    return 0;
}

int AwardAchievement(lua_State* L)
{
    WildlornGameService& service = CheckService(L);
    service.AwardAchievement(luaL_checkstring(L, 2));
    return 0;
}
} // namespace

const BindingRow<GameServiceLuaProxy> GameServiceLuaProxy::Methods[] = {
    {"RegisterAchievement", nullptr, &RegisterAchievement},
    {"AwardAchievement", nullptr, &AwardAchievement},
    {nullptr, nullptr, nullptr},
};

void WildlornGameService::RegisterScriptClass(lua_State* L)
{
    LuaStackGuard guard(L, 0);
    LuaBinding<GameServiceLuaProxy>::Register(L);
    LuaBinding<GameServiceLuaProxy>::Push(L, new GameServiceLuaProxy{this});
    lua_setglobal(L, "TheGameService");
    lua_pop(L, 1); // the metatable
}
