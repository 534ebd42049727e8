/*
 * Binds the wave script class to the handlers shared by the region classes.
 */
#include "game/components/render/wavecomponent_lua.h"

template <>
const char* const WaveComponentLuaProxy::ClassName = "WaveComponent";
// Script names need not match the handlers: SetWaveSize reaches SetQuadSize and SetWaveTexture
// reaches SetTexture. The row of nulls closes the table.
template <>
const BindingRow<WaveComponentLuaProxy> WaveComponentLuaProxy::Methods[] = {
    {"SetRegionSize", &WaveComponentLuaProxy::SetRegionSize, nullptr},
    {"SetWaveSize", &WaveComponentLuaProxy::SetQuadSize, nullptr},
    {"SetWaveTexture", &WaveComponentLuaProxy::SetTexture, nullptr},
    {"SetWaveEffect", &WaveComponentLuaProxy::SetEffect, nullptr},
    {"Init", &WaveComponentLuaProxy::Init, nullptr},
    {"SetAddColour", &WaveComponentLuaProxy::SetAddColour, nullptr},
    {"SetMultColour", &WaveComponentLuaProxy::SetMultColour, nullptr},
    {nullptr, nullptr, nullptr},
};
