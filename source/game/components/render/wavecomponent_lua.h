#pragma once

// The WaveComponent script class, over the region handlers.

#include "game/components/render/regioncomponent_lua.h"

class WaveComponent;
using WaveComponentLuaProxy = RegionLuaProxy<WaveComponent>;

template <>
const char* const WaveComponentLuaProxy::ClassName;
template <>
const BindingRow<WaveComponentLuaProxy> WaveComponentLuaProxy::Methods[];
