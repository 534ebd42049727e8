// Sim script class: settings and agreements. Scripts reach both documents
// only through the settings' script-facing accessors, so credentials stay out
// of their reach; each change saves only the document it changed. Text that
// could not stay one line of the file (a line break, '=' in a key, a bracket in
// a section name) is a script error: it would let a script write other
// sections, the credential among them.

#include "gamelib/processflags.h"
#include "gamelib/sim_lua.h"
#include "scriptlib/scripthost.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include "lua.hpp"

namespace
{
std::string DocumentPath(SettingsFile file)
{
    return file == SETTINGS_FILE_USER ? GetSettingsFilePath() : GetAgreementsSettingsFilePath();
}

int GetValue(lua_State* L, const Settings* settings, SettingsFile file)
{
    const char* section = luaL_checkstring(L, 1);
    const char* key = luaL_checkstring(L, 2);
    const char* value = settings ? settings->GetScriptValue(section, key, file) : nullptr;
    if (!value)
        return 0;
    lua_pushstring(L, value);
    return 1;
}

int SetValue(lua_State* L, Settings* settings, SettingsFile file, const char* method)
{
    const char* section = luaL_checkstring(L, 1);
    const char* key = luaL_checkstring(L, 2);
    const char* value = luaL_checkstring(L, 3);
    if (const char* why = Settings::FindUnwritableText(section, key, value))
        return luaL_error(L, "%s: %s", method, why);
    if (settings && settings->SetScriptValue(section, key, value, file))
        settings->Save(DocumentPath(file).c_str(), file);
    return 0;
}

int DeleteValue(lua_State* L, Settings* settings, SettingsFile file)
{
    const char* section = luaL_checkstring(L, 1);
    const char* key = luaL_checkstring(L, 2);
    if (settings && settings->DeleteScriptValue(section, key, file, true))
        settings->Save(DocumentPath(file).c_str(), file);
    return 0;
}
} // namespace

int SimLuaProxy::GetSetting(lua_State* L)
{
    return GetValue(L, Services().settings, SETTINGS_FILE_USER);
}

int SimLuaProxy::SetSetting(lua_State* L)
{
    return SetValue(L, Services().settings, SETTINGS_FILE_USER, "SetSetting");
}

int SimLuaProxy::DeleteSetting(lua_State* L)
{
    return DeleteValue(L, Services().settings, SETTINGS_FILE_USER);
}

int SimLuaProxy::GetAgreementsSetting(lua_State* L)
{
    return GetValue(L, Services().settings, SETTINGS_FILE_AGREEMENTS);
}

int SimLuaProxy::SetAgreementsSetting(lua_State* L)
{
    return SetValue(L, Services().settings, SETTINGS_FILE_AGREEMENTS, "SetAgreementsSetting");
}

int SimLuaProxy::DeleteAgreementsSetting(lua_State* L)
{
    return DeleteValue(L, Services().settings, SETTINGS_FILE_AGREEMENTS);
}

int SimLuaProxy::EnableUserDataCollection(lua_State* L)
{
    SetUserDataCollection(lua_toboolean(L, 1) != 0);
    return 0;
}

int SimLuaProxy::AgreementsSettingsExistedOnStartup(lua_State* L)
{
    lua_pushboolean(L, gAgreementsSettingsExisted);
    return 1;
}

int SimLuaProxy::FirstTimePlayingAfterInstall(lua_State* L)
{
    lua_pushboolean(L, gFirstTimeAfterInstall);
    return 1;
}
