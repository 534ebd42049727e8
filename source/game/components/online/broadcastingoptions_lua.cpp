/*
 * Binds the broadcasting manager to Lua as the BroadcastingOptions script object, and carries
 * messages the other way, into a Lua global. A script call reaches a handler through the Methods
 * table, the handler finds the manager through Manager, and the manager does the work and holds
 * the settings. Getters push one value and return 1; when there is no manager they return 0, which
 * a script condition takes as false. Handlers that take arguments read them before they look for
 * the manager, so the argument checks run even in a game that has none.
 */
#include "game/components/online/broadcastingoptions_lua.h"

#include "game/components/online/broadcasting.h"
#include "gamelib/broadcastmanager.h"
#include "scriptlib/scripthost.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "systemlib/logger.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace
{
// The game's manager: the handlers act on it, not on the component, so a
// script object whose entity is gone still reaches it.
cBroadcastManager* Manager(const ComponentLuaProxy& proxy)
{
    // Looked up on each call rather than kept. A null host, a null owner or an owner without a
    // manager all come out as null, and the handlers test for that one value.
    SimHost* sim = proxy.mSim;
    return sim && sim->GetOwner() ? sim->GetOwner()->GetBroadcastManager() : nullptr;
}

// A required number as a rate: a negative one is ignored (false), one past
// 32 bits or not a number is refused with a log line (false); a fraction is
// cut to its integer part.
bool CheckRate(lua_State* L, int index, const char* method, uint32_t& out)
{
    // luaL_checknumber raises a Lua error for an argument that is neither a number nor a string
    // Lua can convert, so control does not come back here in that case.
    const double value = luaL_checknumber(L, index);
    // The sign is tested before the fraction is cut, so -0.5 is ignored and not turned into 0. NaN
    // compares false here and goes on to the next test.
    if (value < 0.0)
        return false;
    // Written as a negated less-than so that NaN is caught as well; value >= 4294967296.0 would
    // let it pass. 4294967295.5 is still accepted and becomes 4294967295.
    if (!(value < 4294967296.0))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "BroadcastingOptions:%s - the value is past 32 bits; refused", method);
        return false;
    }
    // The cast relies on both tests above: converting a double outside the range of uint32_t is
    // undefined in C++. 59.9 becomes 59. On the paths that return false, out keeps the caller's
    // value.
    out = static_cast<uint32_t>(value);
    return true;
}

// Returns the number of values pushed, which is what Lua wants back from a C function. A handler
// can therefore return this call directly and use a plain 0 for "no answer".
int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int PushNumber(lua_State* L, double value)
{
    lua_pushnumber(L, value);
    return 1;
}

// Pushed with its length, so text with a zero byte inside reaches the script whole.
int PushString(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}
} // namespace

// Hands one message to the script function OnMessageReceived(sender, text). Without a Lua state
// the message is dropped with no log line.
void DeliverBroadcastMessage(ScriptHost& scripts, const std::string& sender, const std::string& text)
{
    lua_State* L = scripts.GetState();
    if (!L)
        return;
    // Lua wants the function on the stack first, then its arguments from left to right. The 2 and
    // 0 given to CallLua below match the two strings pushed and the absence of results, so a
    // further argument needs both a push and a new count.
    lua_getglobal(L, "OnMessageReceived");
    lua_pushlstring(L, sender.data(), sender.size());
    lua_pushlstring(L, text.data(), text.size());
    scripts.SetLuaCallName("OnMessageReceived");
    scripts.CallLua(2, 0);
}

const char* const BroadcastingOptionsLuaProxy::ClassName = "BroadcastingOptions";
// Pairs the name a script uses with the member function that serves it. The all-null row closes
// the table, so new rows go before it, and a new handler also needs its declaration in the header.
const BindingRow<BroadcastingOptionsLuaProxy> BroadcastingOptionsLuaProxy::Methods[] = {
    {"IsStreaming", &BroadcastingOptionsLuaProxy::IsStreaming, nullptr},
    {"ToggleStreaming", &BroadcastingOptionsLuaProxy::ToggleStreaming, nullptr},
    {"Stop", &BroadcastingOptionsLuaProxy::Stop, nullptr},
    {"Start", &BroadcastingOptionsLuaProxy::Start, nullptr},
    {"Login", &BroadcastingOptionsLuaProxy::Login, nullptr},
    {"Forget", &BroadcastingOptionsLuaProxy::Forget, nullptr},
    {"SaveSettings", &BroadcastingOptionsLuaProxy::SaveSettings, nullptr},
    {"SupportedByPlatform", &BroadcastingOptionsLuaProxy::SupportedByPlatform, nullptr},
    {"IsPastInitializedState", &BroadcastingOptionsLuaProxy::IsPastInitializedState, nullptr},
    {"IsInitialized", &BroadcastingOptionsLuaProxy::IsInitialized, nullptr},
    {"GetUserName", &BroadcastingOptionsLuaProxy::GetUserName, nullptr},
    {"GetBroadcastingEnabled", &BroadcastingOptionsLuaProxy::GetBroadcastingEnabled, nullptr},
    {"GetTargetFrameRate", &BroadcastingOptionsLuaProxy::GetTargetFrameRate, nullptr},
    {"GetTargetBandwidth", &BroadcastingOptionsLuaProxy::GetTargetBandwidth, nullptr},
    {"GetAudioEnabled", &BroadcastingOptionsLuaProxy::GetAudioEnabled, nullptr},
    {"GetMicrophoneEnabled", &BroadcastingOptionsLuaProxy::GetMicrophoneEnabled, nullptr},
    {"GetStreamingStateString", &BroadcastingOptionsLuaProxy::GetStreamingStateString, nullptr},
    {"GetStreamingState", &BroadcastingOptionsLuaProxy::GetStreamingState, nullptr},
    {"GetSmoothScaling", &BroadcastingOptionsLuaProxy::GetSmoothScaling, nullptr},
    {"GetWebcamEnabled", &BroadcastingOptionsLuaProxy::GetWebcamEnabled, nullptr},
    {"GetWebcamAlpha", &BroadcastingOptionsLuaProxy::GetWebcamAlpha, nullptr},
    {"GetWebcamTextureHandle", &BroadcastingOptionsLuaProxy::GetWebcamTextureHandle, nullptr},
    {"GetWebcamTextureAvailable", &BroadcastingOptionsLuaProxy::GetWebcamTextureAvailable, nullptr},
    {"GetVisibleChatEnabled", &BroadcastingOptionsLuaProxy::GetVisibleChatEnabled, nullptr},
    {"GetChannelURL", &BroadcastingOptionsLuaProxy::GetChannelURL, nullptr},
    {"GetChannelName", &BroadcastingOptionsLuaProxy::GetChannelName, nullptr},
    {"SetBroadcastingEnabled", &BroadcastingOptionsLuaProxy::SetBroadcastingEnabled, nullptr},
    {"SetTargetFrameRate", &BroadcastingOptionsLuaProxy::SetTargetFrameRate, nullptr},
    {"SetTargetBandwidth", &BroadcastingOptionsLuaProxy::SetTargetBandwidth, nullptr},
    {"SetAudioEnabled", &BroadcastingOptionsLuaProxy::SetAudioEnabled, nullptr},
    {"SetMicrophoneEnabled", &BroadcastingOptionsLuaProxy::SetMicrophoneEnabled, nullptr},
    {"SetSmoothScaling", &BroadcastingOptionsLuaProxy::SetSmoothScaling, nullptr},
    {"SetWebcamEnabled", &BroadcastingOptionsLuaProxy::SetWebcamEnabled, nullptr},
    {"SetWebcamAlpha", &BroadcastingOptionsLuaProxy::SetWebcamAlpha, nullptr},
    {"SetVisibleChatEnabled", &BroadcastingOptionsLuaProxy::SetVisibleChatEnabled, nullptr},
    {nullptr, nullptr, nullptr},
};

// The pattern of the getters below: no manager means no result at all rather than false, so a
// script that compares the answer with false sees nil instead.
int BroadcastingOptionsLuaProxy::IsStreaming(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->IsStreaming()) : 0;
}

// The choice rests on what the manager reports at this moment, not on a flag kept for the script.
// What Start answers is dropped here too, as in the Start handler.
int BroadcastingOptionsLuaProxy::ToggleStreaming(lua_State*)
{
    if (cBroadcastManager* manager = Manager(*this))
    {
        if (manager->IsStreaming())
            manager->Stop();
        else
            manager->Start();
    }
    return 0;
}

// Passes the call on without asking IsStreaming first, unlike ToggleStreaming.
int BroadcastingOptionsLuaProxy::Stop(lua_State*)
{
    if (cBroadcastManager* manager = Manager(*this))
        manager->Stop();
    return 0;
}

int BroadcastingOptionsLuaProxy::Start(lua_State*)
{
    // The answer is not passed on: the status lines say what happened.
    if (cBroadcastManager* manager = Manager(*this))
        manager->Start();
    return 0;
}

// Takes two required strings, user first and password second. Nothing is returned to the script,
// so the outcome has to be read through the state getters.
int BroadcastingOptionsLuaProxy::Login(lua_State* L)
{
    size_t userLength = 0, passwordLength = 0;
    // Both arguments are checked before a std::string is built. A Lua error may leave the function
    // by longjmp, which would skip the destructor of a string already made.
    const char* user = luaL_checklstring(L, 1, &userLength);
    const char* password = luaL_checklstring(L, 2, &passwordLength);
    // The pointers belong to Lua's own strings, so the manager is given copies. Building them from
    // pointer and length keeps zero bytes.
    if (cBroadcastManager* manager = Manager(*this))
        manager->Login(std::string(user, userLength), std::string(password, passwordLength));
    return 0;
}

int BroadcastingOptionsLuaProxy::Forget(lua_State*)
{
    if (cBroadcastManager* manager = Manager(*this))
        manager->Forget();
    return 0;
}

// None of the Set handlers below calls this; a script that wants its changes saved through this
// path has to call it after them.
int BroadcastingOptionsLuaProxy::SaveSettings(lua_State*)
{
    if (cBroadcastManager* manager = Manager(*this))
        manager->SaveSettings();
    return 0;
}

// Answers without looking for the manager, so a script gets true here even where the other getters
// return nothing.
int BroadcastingOptionsLuaProxy::SupportedByPlatform(lua_State* L)
{
    return PushBoolean(L, true);
}

int BroadcastingOptionsLuaProxy::IsPastInitializedState(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->IsPastInitializedState()) : 0;
}

int BroadcastingOptionsLuaProxy::IsInitialized(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->IsInitialized()) : 0;
}

int BroadcastingOptionsLuaProxy::GetUserName(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushString(L, manager->GetUserName()) : 0;
}

int BroadcastingOptionsLuaProxy::GetBroadcastingEnabled(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetBroadcastingEnabled()) : 0;
}

int BroadcastingOptionsLuaProxy::GetTargetFrameRate(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushNumber(L, manager->GetTargetFrameRate()) : 0;
}

int BroadcastingOptionsLuaProxy::GetTargetBandwidth(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushNumber(L, manager->GetTargetBandwidth()) : 0;
}

int BroadcastingOptionsLuaProxy::GetAudioEnabled(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetAudioEnabled()) : 0;
}

int BroadcastingOptionsLuaProxy::GetMicrophoneEnabled(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetMicrophoneEnabled()) : 0;
}

// Gives the manager's text for its state; GetStreamingState gives the number. The two handlers ask
// the manager separately.
int BroadcastingOptionsLuaProxy::GetStreamingStateString(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushString(L, manager->GetStreamingStateString()) : 0;
}

int BroadcastingOptionsLuaProxy::GetStreamingState(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushNumber(L, manager->GetStreamingState()) : 0;
}

int BroadcastingOptionsLuaProxy::GetSmoothScaling(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetSmoothScaling()) : 0;
}

int BroadcastingOptionsLuaProxy::GetWebcamEnabled(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetWebcamEnabled()) : 0;
}

int BroadcastingOptionsLuaProxy::GetWebcamAlpha(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushNumber(L, manager->GetWebcamAlpha()) : 0;
}

// The handle is passed on without a test for the no-texture value; a script can ask
// GetWebcamTextureAvailable before it uses the number.
int BroadcastingOptionsLuaProxy::GetWebcamTextureHandle(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushNumber(L, manager->GetWebcamTextureHandle()) : 0;
}

// Derived from the handle rather than from a flag of its own: -1 means there is no texture, and a
// handle of 0 counts as available.
int BroadcastingOptionsLuaProxy::GetWebcamTextureAvailable(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetWebcamTextureHandle() != -1) : 0;
}

int BroadcastingOptionsLuaProxy::GetVisibleChatEnabled(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushBoolean(L, manager->GetVisibleChatEnabled()) : 0;
}

int BroadcastingOptionsLuaProxy::GetChannelURL(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushString(L, manager->GetChannelURL()) : 0;
}

int BroadcastingOptionsLuaProxy::GetChannelName(lua_State* L)
{
    cBroadcastManager* manager = Manager(*this);
    return manager ? PushString(L, manager->GetChannelName()) : 0;
}

// The pattern of the on/off setters below: the argument is read first, then the manager is looked
// up, and without one the value is dropped.
int BroadcastingOptionsLuaProxy::SetBroadcastingEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetBroadcastingEnabled(on);
    return 0;
}

// Takes whole rates from 0 up to 4294967295. SetTargetFrameRate(30.9) passes 30 on, while -1
// changes nothing and leaves no trace in the log.
int BroadcastingOptionsLuaProxy::SetTargetFrameRate(lua_State* L)
{
    uint32_t rate = 0;
    // Kept in a variable so that the argument is checked, and a refusal logged, whether or not
    // there is a manager. The 0 in rate is not passed on when the check fails.
    const bool ok = CheckRate(L, 1, "SetTargetFrameRate", rate);
    if (cBroadcastManager* manager = Manager(*this); manager && ok)
        manager->SetTargetFrameRate(rate);
    return 0;
}

// Goes through CheckRate like the frame rate, so the same bounds and the same cut to a whole
// number hold; the name given here shows up in the log line of a refusal.
int BroadcastingOptionsLuaProxy::SetTargetBandwidth(lua_State* L)
{
    uint32_t kbps = 0;
    const bool ok = CheckRate(L, 1, "SetTargetBandwidth", kbps);
    if (cBroadcastManager* manager = Manager(*this); manager && ok)
        manager->SetTargetBandwidth(kbps);
    return 0;
}

int BroadcastingOptionsLuaProxy::SetAudioEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetAudioEnabled(on);
    return 0;
}

int BroadcastingOptionsLuaProxy::SetMicrophoneEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetMicrophoneEnabled(on);
    return 0;
}

int BroadcastingOptionsLuaProxy::SetSmoothScaling(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetSmoothScaling(on);
    return 0;
}

int BroadcastingOptionsLuaProxy::SetWebcamEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetWebcamEnabled(on);
    return 0;
}

// No range is tested here: a finite value such as 1.5 goes to the manager as it is.
int BroadcastingOptionsLuaProxy::SetWebcamAlpha(lua_State* L)
{
    const float alpha = CheckFloat(L, 1);
    // The manager refuses a value that is not finite.
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetWebcamAlpha(alpha);
    return 0;
}

int BroadcastingOptionsLuaProxy::SetVisibleChatEnabled(lua_State* L)
{
    const bool on = CheckBoolean(L, 1);
    if (cBroadcastManager* manager = Manager(*this))
        manager->SetVisibleChatEnabled(on);
    return 0;
}
