#pragma once

// The CloudComponent script class, over the region handlers.

#include "game/components/render/regioncomponent_lua.h"

class CloudComponent;
using CloudComponentLuaProxy = RegionLuaProxy<CloudComponent>;

template <>
const char* const CloudComponentLuaProxy::ClassName;
template <>
const BindingRow<CloudComponentLuaProxy> CloudComponentLuaProxy::Methods[];
