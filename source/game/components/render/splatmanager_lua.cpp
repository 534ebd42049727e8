/*
 * Defines a script class whose method table holds nothing but the closing row.
 */
#include "game/components/render/splatmanager_lua.h"

const char* const SplatManagerLuaProxy::ClassName = "SplatManager";
const BindingRow<SplatManagerLuaProxy> SplatManagerLuaProxy::Methods[] = {
    {nullptr, nullptr, nullptr},
};
