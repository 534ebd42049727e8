/*
 * Exposes the sound emitter component to Lua scripts. Each method first looks the component up
 * with Resolve and, when there is none, returns without reading its arguments or pushing a result.
 * Otherwise it converts the arguments from the Lua stack and forwards them to the component. The
 * integer returned is the number of Lua results pushed.
 */
#include "game/components/audio/soundemitter_lua.h"

#include "game/components/audio/soundemitter.h"

#include <map>
#include <string>

namespace
{
// Taking the length from Lua keeps text with embedded zero bytes whole. An argument that is
// neither a string nor a number raises a Lua error and does not return here.
std::string CheckString(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return std::string(text, length);
}

} // namespace

const char* const SoundEmitterLuaProxy::ClassName = "SoundEmitter";
// The all-null row marks the end of the table, so new methods go above it.
const BindingRow<SoundEmitterLuaProxy> SoundEmitterLuaProxy::Methods[] = {
    {"KillSound", &SoundEmitterLuaProxy::KillSound, nullptr},
    {"KillAllSounds", &SoundEmitterLuaProxy::KillAllSounds, nullptr},
    {"PlaySound", &SoundEmitterLuaProxy::PlaySound, nullptr},
    {"PlaySoundWithParams", &SoundEmitterLuaProxy::PlaySoundWithParams, nullptr},
    {"SetParameter", &SoundEmitterLuaProxy::SetParameter, nullptr},
    {"SetVolume", &SoundEmitterLuaProxy::SetVolume, nullptr},
    {"OverrideVolumeMultiplier", &SoundEmitterLuaProxy::OverrideVolumeMultiplier, nullptr},
    {"PlayingSound", &SoundEmitterLuaProxy::PlayingSound, nullptr},
    {"SetMute", &SoundEmitterLuaProxy::SetMute, nullptr},
    {"GetEntity", &SoundEmitterLuaProxy::GetEntity, nullptr},
    {nullptr, nullptr, nullptr},
};

int SoundEmitterLuaProxy::KillSound(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->KillSound(CheckString(L, 1));
    return 0;
}

int SoundEmitterLuaProxy::KillAllSounds(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->KillAllSounds();
    return 0;
}

int SoundEmitterLuaProxy::PlaySound(lua_State* L)
{
    cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L);
    if (!e)
        return 0;
    const std::string path = CheckString(L, 1);
    size_t length = 0;
    // Scripts pass path, name, volume, while the component takes name first, so the order is
    // swapped in the call below. A missing or nil name becomes empty and makes the sound
    // fire-and-forget; a missing volume becomes 1.
    const char* name = luaL_optlstring(L, 2, "", &length);
    const float volume = static_cast<float>(luaL_optnumber(L, 3, 1.0));
    e->PlaySound(std::string(name, length), path, volume);
    return 0;
}

int SoundEmitterLuaProxy::PlaySoundWithParams(lua_State* L)
{
    cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L);
    if (!e)
        return 0;
    const std::string path = CheckString(L, 1);
    std::map<std::string, float> parameters;
    // Anything but a table here is ignored, and the sound plays with no parameters set.
    if (lua_istable(L, 2))
    {
        // The nil key asks lua_next for the first pair. Each round leaves the key at -2 and the
        // value at -1.
        lua_pushnil(L);
        while (lua_next(L, 2) != 0)
        {
            // A key that is not a string or a value that is not a number is
            // the script's argument error, as a checked argument would be.
            if (lua_type(L, -2) != LUA_TSTRING)
                return luaL_error(L, "PlaySoundWithParams: parameter names must be strings");
            // lua_tostring is applied only to keys already known to be strings: on a number it
            // would convert the key in place and confuse the next lua_next.
            const std::string key = lua_tostring(L, -2);
            parameters[key] = CheckFloat(L, -1);
            // Only the value is popped, since lua_next needs the key to find the following pair.
            lua_pop(L, 1);
        }
    }
    const float volume = static_cast<float>(luaL_optnumber(L, 3, 1.0));
    e->PlaySoundWithParams(path, parameters, volume);
    return 0;
}

int SoundEmitterLuaProxy::SetParameter(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->SetParameter(CheckString(L, 1), CheckString(L, 2), CheckFloat(L, 3));
    return 0;
}

int SoundEmitterLuaProxy::SetVolume(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->SetVolume(CheckString(L, 1), CheckFloat(L, 2));
    return 0;
}

int SoundEmitterLuaProxy::OverrideVolumeMultiplier(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->OverrideVolumeMultiplier(CheckFloat(L, 1));
    return 0;
}

int SoundEmitterLuaProxy::PlayingSound(lua_State* L)
{
    // Without a component the script gets no value at all rather than false. Fire-and-forget
    // sounds have no name and are never reported as playing.
    cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L);
    if (!e)
        return 0;
    lua_pushboolean(L, e->PlayingSound(CheckString(L, 1)));
    return 1;
}

int SoundEmitterLuaProxy::SetMute(lua_State* L)
{
    if (cSoundEmitterComponent* e = Resolve<cSoundEmitterComponent>(L))
        e->SetMute(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int SoundEmitterLuaProxy::GetEntity(lua_State* L)
{
    // The component is looked up only to confirm it still exists; the entity is then pushed by the
    // proxy's own mGUID.
    if (!Resolve<cSoundEmitterComponent>(L))
        return 0;
    PushEntsEntry(L, mGUID);
    return 1;
}
