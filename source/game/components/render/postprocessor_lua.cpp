/*
 * Lets Lua scripts adjust the post processor: the method table binds script names to handlers,
 * which resolve the component behind the proxy, read the arguments from the Lua stack and forward
 * them. The component passes the values on to the renderer's post processor. Each handler returns
 * 0, so scripts get no result, and does nothing when Resolve gives null.
 */
#include "game/components/render/postprocessor_lua.h"

#include "game/components/render/postprocessorcomponent.h"
#include "gamelib/sim_lua.h"

const char* const PostProcessorLuaProxy::ClassName = "PostProcessor";
// The null row ends the table and has to stay last, since the header gives the array no size.
const BindingRow<PostProcessorLuaProxy> PostProcessorLuaProxy::Methods[] = {
    {"SetEffectTime", &PostProcessorLuaProxy::SetEffectTime, nullptr},
    {"SetColourCubeLerp", &PostProcessorLuaProxy::SetColourCubeLerp, nullptr},
    {"SetColourCubeData", &PostProcessorLuaProxy::SetColourCubeData, nullptr},
    {"SetDistortionFactor", &PostProcessorLuaProxy::SetDistortionFactor, nullptr},
    {"SetDistortionRadii", &PostProcessorLuaProxy::SetDistortionRadii, nullptr},
    {"SetColourModifier", &PostProcessorLuaProxy::SetColourModifier, nullptr},
    {"SetBlurEnabled", &PostProcessorLuaProxy::SetBlurEnabled, nullptr},
    {"SetBlurParams", &PostProcessorLuaProxy::SetBlurParams, nullptr},
    {"SetBlurCenter", &PostProcessorLuaProxy::SetBlurCenter, nullptr},
    {nullptr, nullptr, nullptr},
};

int PostProcessorLuaProxy::SetEffectTime(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetEffectTime(CheckFloat(L, 1));
    return 0;
}

// The index is not range checked here; the component takes 0 as pair 0 and any other integer as
// pair 1.
int PostProcessorLuaProxy::SetColourCubeLerp(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetColourCubeLerp(luaL_checkinteger(L, 1), CheckFloat(L, 2));
    return 0;
}

// The component's bool result is dropped, so a script is not told when the index is not 0 or 1 or
// a texture is not loaded; those refusals show in the log.
int PostProcessorLuaProxy::SetColourCubeData(lua_State* L)
{
    // Resolved like every other method: the held pointer may name a
    // component that is gone.
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetColourCubeData(luaL_checkinteger(L, 1), luaL_checkstring(L, 2), luaL_checkstring(L, 3));
    return 0;
}

int PostProcessorLuaProxy::SetDistortionFactor(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetDistortionFactor(CheckFloat(L, 1));
    return 0;
}

int PostProcessorLuaProxy::SetDistortionRadii(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetDistortionRadii(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int PostProcessorLuaProxy::SetColourModifier(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetColourModifier(CheckFloat(L, 1));
    return 0;
}

int PostProcessorLuaProxy::SetBlurEnabled(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetBlurEnabled(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int PostProcessorLuaProxy::SetBlurParams(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetBlurParams(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int PostProcessorLuaProxy::SetBlurCenter(lua_State* L)
{
    if (auto* post = Resolve<PostProcessorComponent>(L))
        post->SetBlurCenter(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}
