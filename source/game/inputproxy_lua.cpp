// The script class InputProxy and its object TheInputProxy: each method is
// called with the colon form on TheInputProxy, and a first argument that is
// not that object raises "Bad argument supplied.".

#include "game/inputproxy.h"
#include "game/wildlorninputhandler.h"
#include "scriptlib/luabinding.h"

#include <cmath>

namespace
{
// The record the script object owns.
struct InputProxyLuaProxy
{
    // Held by value; the InputProxy inside is just a pointer to the handler, so destroying this
    // record leaves the handler alone.
    InputProxy mProxy;

    static const char* const ClassName;
    // Defined below the handlers, because the table takes their addresses.
    static const BindingRow<InputProxyLuaProxy> Methods[];
};
const char* const InputProxyLuaProxy::ClassName = "InputProxy";

// Each handler calls this before it reads its other arguments, so a call with a dot instead of a
// colon is reported as a bad object. luaL_error does not return, so the last line is reached only
// with a record.
InputProxy& CheckProxy(lua_State* L)
{
    InputProxyLuaProxy* proxy = LuaBinding<InputProxyLuaProxy>::Test(L, 1);
    if (!proxy)
        luaL_error(L, "Bad argument supplied.");
    return proxy->mProxy;
}

// A device index or control id: a number, truncated; out of the unsigned
// range it is a large index, refused by the class.
uint32_t CheckIndex(lua_State* L, int index)
{
    const lua_Number value = luaL_checknumber(L, index);
    // The negation also sends NaN to the large index. The range is tested before the cast because
    // converting a double outside it is undefined in C++. 3.9 gives 3, while -1 and even -0.5 give
    // 0xFFFFFFFF.
    if (!(value >= 0.0 && value < 4294967296.0))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// A device key: an unsigned 32-bit number as SaveControls gives it, or the
// same bits as a signed one.
uint32_t CheckKey(lua_State* L, int index)
{
    // Truncating before the range tests lets -0.5 count as 0 here, where CheckIndex turns it into
    // the large index.
    const lua_Number value = std::trunc(luaL_checknumber(L, index));
    if (value >= 0.0 && value < 4294967296.0)
        return static_cast<uint32_t>(value);
    // The cast goes through int32_t because a negative double cannot be converted to an unsigned
    // type directly. -1 becomes 0xFFFFFFFF, and -2147483648 becomes 0x80000000.
    if (value < 0.0 && value >= -2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(value));
    // NaN and numbers outside both ranges end here, so they share the key 0.
    return 0;
}

// Reads a coordinate and clamps it instead of raising an error. Fractions are cut towards zero, so
// -2.7 gives -2.
int32_t CheckInt(lua_State* L, int index)
{
    const lua_Number value = luaL_checknumber(L, index);
    // Both limits are exclusive, so the cast stays in range. 5000000000 gives 2147483647, the
    // lower end stops at -2147483647, and NaN, which is not above 0, goes there too.
    if (!(value > -2147483648.0 && value < 2147483647.0))
        return value > 0 ? 2147483647 : -2147483647;
    return static_cast<int32_t>(value);
}

int GetInputDeviceCount(lua_State* L)
{
    lua_pushnumber(L, CheckProxy(L).GetInputDeviceCount());
    return 1;
}
// A refused index returns no value at all, which a script reads as nil; an empty slot returns an
// empty string. A script can tell the two apart.
int GetInputDeviceName(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    std::string name;
    if (!proxy.GetInputDeviceName(CheckIndex(L, 2), name))
        return 0;
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}
int GetInputDeviceType(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    lua_pushnumber(L, proxy.GetInputDeviceType(CheckIndex(L, 2)));
    return 1;
}
int IsAnyInputDeviceConnected(lua_State* L)
{
    lua_pushboolean(L, CheckProxy(L).IsAnyInputDeviceConnected());
    return 1;
}
int IsInputDeviceConnected(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    lua_pushboolean(L, proxy.IsInputDeviceConnected(CheckIndex(L, 2)));
    return 1;
}
int IsInputDeviceEnabled(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    lua_pushboolean(L, proxy.IsInputDeviceEnabled(CheckIndex(L, 2)));
    return 1;
}
int EnableInputDevice(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    // Read in its own statement because C++ leaves the order of call arguments open. This way a
    // bad argument 2 is always reported before a bad argument 3. The other handlers with several
    // arguments do the same.
    const uint32_t device = CheckIndex(L, 2);
    proxy.EnableInputDevice(device, CheckBoolean(L, 3));
    return 0;
}
int StartMappingControls(lua_State* L)
{
    CheckProxy(L).StartMappingControls();
    return 0;
}
int StopMappingControls(lua_State* L)
{
    CheckProxy(L).StopMappingControls();
    return 0;
}
// Returns the fields as separate numbers in a fixed order: kind, count, the four values and then
// extra. A request that the class turns down returns nothing, so scripts should test the first
// result for nil.
int GetLocalizedControl(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    const uint32_t device = CheckIndex(L, 2);
    const uint32_t control = CheckIndex(L, 3);
    const bool useDefault = CheckBoolean(L, 4);
    LocalizedControl result;
    if (!proxy.GetLocalizedControl(device, control, useDefault, result))
        return 0;
    lua_pushnumber(L, result.mKind);
    lua_pushnumber(L, result.mCount);
    // All four values are pushed whatever the count says, which keeps extra in seventh place;
    // those past the count are 0.
    for (uint32_t value : result.mValues)
        lua_pushnumber(L, value);
    // All ones marks a missing extra and is not handed to the script. A keyboard key gives six
    // results and a joystick button seven.
    if (result.mExtra == 0xFFFFFFFFu)
        return 6;
    lua_pushnumber(L, result.mExtra);
    return 7;
}
// Wrong types raise a script error, but a number out of range does not: -1 becomes the large
// index, which the class refuses and logs, and the script goes on.
int MapControl(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    const uint32_t device = CheckIndex(L, 2);
    proxy.MapControl(device, CheckIndex(L, 3));
    return 0;
}
int CancelMapping(lua_State* L)
{
    CheckProxy(L).CancelMapping();
    return 0;
}
int HasMappingChanged(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    const uint32_t device = CheckIndex(L, 2);
    lua_pushboolean(L, proxy.HasMappingChanged(device, CheckIndex(L, 3)));
    return 1;
}
int LoadCurrentControlMapping(lua_State* L)
{
    CheckProxy(L).LoadCurrentControlMapping();
    return 0;
}
int LoadDefaultControlMapping(lua_State* L)
{
    CheckProxy(L).LoadDefaultControlMapping();
    return 0;
}
int ApplyControlMapping(lua_State* L)
{
    CheckProxy(L).ApplyControlMapping();
    return 0;
}
int LoadControls(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    const uint32_t key = CheckKey(L, 2);
    size_t length = 0;
    // The length is taken along with the pointer, so a text with zero bytes in it arrives whole.
    const char* text = luaL_checklstring(L, 3, &length);
    const bool enabled = CheckBoolean(L, 4);
    proxy.LoadControls(key, std::string(text, length), enabled);
    return 0;
}
// Returns three values, in the order in which LoadControls takes them after the object, so a
// script can store them and pass them straight back.
int SaveControls(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    uint32_t key = 0;
    std::string text;
    bool enabled = false;
    proxy.SaveControls(CheckIndex(L, 2), key, text, enabled);
    lua_pushnumber(L, key);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushboolean(L, enabled);
    return 3;
}
int FlushInput(lua_State* L)
{
    CheckProxy(L).FlushInput();
    return 0;
}
int SetCursorVisible(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    proxy.SetCursorVisible(CheckBoolean(L, 2));
    return 0;
}
// Returns either both coordinates or nothing; a failed query shows as nil, not as 0, 0.
int GetOSCursorPos(lua_State* L)
{
    int32_t x = 0, y = 0;
    if (!CheckProxy(L).GetOSCursorPos(x, y))
        return 0;
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}
int SetOSCursorPos(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    const int32_t x = CheckInt(L, 2);
    proxy.SetOSCursorPos(x, CheckInt(L, 3));
    return 0;
}
int AddVibration(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    // The id is not a device index, so it is read like a key, and negative numbers keep their
    // bits. RemoveVibration reads it in the same way, so the number used to add a vibration also
    // removes it.
    const uint32_t id = CheckKey(L, 2);
    const double duration = luaL_checknumber(L, 3);
    const double magnitude = luaL_checknumber(L, 4);
    proxy.AddVibration(id, duration, magnitude, CheckBoolean(L, 5));
    return 0;
}
int RemoveVibration(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    proxy.RemoveVibration(CheckKey(L, 2));
    return 0;
}
int StopVibration(lua_State* L)
{
    CheckProxy(L).StopVibration();
    return 0;
}
int EnableVibration(lua_State* L)
{
    InputProxy& proxy = CheckProxy(L);
    proxy.EnableVibration(CheckBoolean(L, 2));
    return 0;
}
} // namespace

// The strings are the names scripts call, so renaming one breaks scripts even though the C++ still
// builds. New rows go above the null row, which has to stay last.
const BindingRow<InputProxyLuaProxy> InputProxyLuaProxy::Methods[] = {
    {"GetInputDeviceCount", nullptr, &GetInputDeviceCount},
    {"GetInputDeviceName", nullptr, &GetInputDeviceName},
    {"GetInputDeviceType", nullptr, &GetInputDeviceType},
    {"IsAnyInputDeviceConnected", nullptr, &IsAnyInputDeviceConnected},
    {"IsInputDeviceConnected", nullptr, &IsInputDeviceConnected},
    {"IsInputDeviceEnabled", nullptr, &IsInputDeviceEnabled},
    {"EnableInputDevice", nullptr, &EnableInputDevice},
    {"StartMappingControls", nullptr, &StartMappingControls},
    {"StopMappingControls", nullptr, &StopMappingControls},
    {"GetLocalizedControl", nullptr, &GetLocalizedControl},
    {"MapControl", nullptr, &MapControl},
    {"CancelMapping", nullptr, &CancelMapping},
    {"HasMappingChanged", nullptr, &HasMappingChanged},
    {"LoadCurrentControlMapping", nullptr, &LoadCurrentControlMapping},
    {"LoadDefaultControlMapping", nullptr, &LoadDefaultControlMapping},
    {"ApplyControlMapping", nullptr, &ApplyControlMapping},
    {"LoadControls", nullptr, &LoadControls},
    {"SaveControls", nullptr, &SaveControls},
    {"FlushInput", nullptr, &FlushInput},
    {"SetCursorVisible", nullptr, &SetCursorVisible},
    {"GetOSCursorPos", nullptr, &GetOSCursorPos},
    {"SetOSCursorPos", nullptr, &SetOSCursorPos},
    {"AddVibration", nullptr, &AddVibration},
    {"RemoveVibration", nullptr, &RemoveVibration},
    {"StopVibration", nullptr, &StopVibration},
    {"EnableVibration", nullptr, &EnableVibration},
    {nullptr, nullptr, nullptr},
};

// Creates the object with this handler inside, so the handler has to live for as long as scripts
// can reach TheInputProxy.
void WildlornInputHandler::RegisterInputProxy(lua_State* L)
{
    // States that the function leaves the stack as it found it. Register leaves the metatable
    // there, Push adds the object, lua_setglobal takes the object off and the last pop removes the
    // metatable.
    LuaStackGuard guard(L, 0);
    LuaBinding<InputProxyLuaProxy>::Register(L);
    LuaBinding<InputProxyLuaProxy>::Push(L, new InputProxyLuaProxy{InputProxy(this)});
    lua_setglobal(L, "TheInputProxy");
    lua_pop(L, 1); // the metatable
}
