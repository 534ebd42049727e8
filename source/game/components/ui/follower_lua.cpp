/*
 * Gives scripts one call that points a Follower at a symbol of another entity.
 */
#include "game/components/ui/follower_lua.h"

#include "game/components/ui/follower.h"

const char* const FollowerLuaProxy::ClassName = "Follower";
const BindingRow<FollowerLuaProxy> FollowerLuaProxy::Methods[] = {
    {"FollowSymbol", &FollowerLuaProxy::FollowSymbol, nullptr},
    {nullptr, nullptr, nullptr},
};

int FollowerLuaProxy::FollowSymbol(lua_State* L)
{
    Follower* follower = Resolve<Follower>(L);
    if (!follower)
        return 0;
    // A GUID that is not a 32-bit number follows nothing.
    const double value = luaL_checknumber(L, 1);
    // The range is tested before the cast, which is undefined for values that do not fit. NaN
    // fails both tests and gives 0; 7.9 gives 7.
    const uint32_t guid = value >= 0.0 && value < 4294967296.0 ? static_cast<uint32_t>(value) : 0;
    HashedString symbol;
    Vector3 offset(0.0f, 0.0f, 0.0f);
    // With GUID 0 the symbol and offset are not read, so a script may leave them out.
    if (guid != 0)
    {
        symbol = HashedString(luaL_checkstring(L, 2));
        offset = CheckVector3<Vector3>(L, 3);
    }
    follower->FollowSymbol(guid, symbol, offset);
    return 0;
}
