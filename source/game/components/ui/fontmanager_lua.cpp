#include "game/components/ui/fontmanager_lua.h"

#include "game/components/ui/fontcomponent.h"

const char* const FontManagerLuaProxy::ClassName = "FontManager";
const BindingRow<FontManagerLuaProxy> FontManagerLuaProxy::Methods[] = {
    {"RegisterFont", &FontManagerLuaProxy::RegisterFont, nullptr},
    {nullptr, nullptr, nullptr},
};

int FontManagerLuaProxy::RegisterFont(lua_State* L)
{
    // Resolved like every other method: the held pointer may name a
    // component that is gone.
    if (auto* fonts = Resolve<FontComponent>(L))
        fonts->RegisterFont(luaL_checkstring(L, 1), luaL_checkstring(L, 2));
    return 0;
}
