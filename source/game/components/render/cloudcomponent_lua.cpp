/*
 * Fills in the script name and method table of the region proxy for clouds, as explicit
 * specialisations. Script names need not match handler names: SetCloudSize, for instance, reaches
 * SetQuadSize.
 */
#include "game/components/render/cloudcomponent_lua.h"

template <>
const char* const CloudComponentLuaProxy::ClassName = "CloudComponent";
// The row of nulls marks the end and must stay last.
template <>
const BindingRow<CloudComponentLuaProxy> CloudComponentLuaProxy::Methods[] = {
    {"SetRegionSize", &CloudComponentLuaProxy::SetRegionSize, nullptr},
    {"SetCloudSize", &CloudComponentLuaProxy::SetQuadSize, nullptr},
    {"SetCloudTexture", &CloudComponentLuaProxy::SetTexture, nullptr},
    {"SetCloudEffect", &CloudComponentLuaProxy::SetEffect, nullptr},
    {"SetAddColour", &CloudComponentLuaProxy::SetAddColour, nullptr},
    {"SetMultColour", &CloudComponentLuaProxy::SetMultColour, nullptr},
    {"Init", &CloudComponentLuaProxy::Init, nullptr},
    {nullptr, nullptr, nullptr},
};
