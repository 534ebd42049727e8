// Sim script class: camera, screen and input.

#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "inputlib/inputhandler.h"
#include "simlib/camera.h"

#include "lua.hpp"

namespace
{
// Gives scripts the camera, conversions between world and screen, and the state of keys, mouse and
// controls. The camera setters read their arguments first and then change the view of the Sim's
// camera, doing nothing if there is none. Screen conversions use the active camera view, while
// GetCameraPos reads the camera view, so the two need not agree. Input methods ask the Sim's input
// handler, with key and button numbers checked against the inclusive bounds below.
constexpr int kFirstKey = 1;
constexpr int kLastKey = 402;
constexpr int kFirstMouseButton = 1000;
constexpr int kLastMouseButton = 1004;

int PushScreenSize(lua_State* L, const Sim& sim)
{
    float width, height;
    sim.GetScreenSize(width, height);
    // The fraction is cut off, not rounded: a width of 1919.6 is reported as 1919.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int>(width)));
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int>(height)));
    return 2;
}
} // namespace

int SimLuaProxy::SetCameraPos(lua_State* L)
{
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    if (Camera* camera = mSim->GetCamera())
        camera->GetView().mPosition = p;
    return 0;
}

int SimLuaProxy::GetCameraPos(lua_State* L)
{
    PushVector3(L, mSim->GetCameraView().mPosition);
    return 3;
}

int SimLuaProxy::SetCameraDir(lua_State* L)
{
    const Vector3 d = CheckVector3<Vector3>(L, 1);
    // The direction goes through SetDirection, while position, up vector and field of view are
    // written to the view's fields directly.
    if (Camera* camera = mSim->GetCamera())
        camera->GetView().SetDirection(d);
    return 0;
}

int SimLuaProxy::SetCameraUp(lua_State* L)
{
    const Vector3 up = CheckVector3<Vector3>(L, 1);
    if (Camera* camera = mSim->GetCamera())
        camera->GetView().mUp = up;
    return 0;
}

int SimLuaProxy::SetCameraFOV(lua_State* L)
{
    const float fov = CheckFloat(L, 1);
    if (Camera* camera = mSim->GetCamera())
        camera->GetView().mFov = fov;
    return 0;
}

int SimLuaProxy::GetGroundViewDirection(lua_State* L)
{
    Vector3 d = mSim->GetActiveCameraView().mDirection;
    // Dropping the height before normalising gives a level direction of full length: (0.6, -0.8,
    // 0) becomes (0.6, 0, 0) and then (1, 0, 0).
    d.y = 0.0f;
    PushVector3(L, Vector3::Normalised(d));
    return 3;
}

int SimLuaProxy::GetScreenPos(lua_State* L)
{
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    float w, h, nx, ny;
    mSim->GetScreenSize(w, h);
    mSim->GetActiveCameraView().WorldToNDC(nx, ny, p);
    // Maps the range -1 to 1 onto 0 to the screen width: with w at 1920, nx of 0.5 gives 480 + 960
    // = 1440. Points outside the view are not clamped, so results can be negative or exceed the
    // screen size.
    lua_pushnumber(L, nx * w * 0.5f + w * 0.5f);
    lua_pushnumber(L, ny * h * 0.5f + h * 0.5f);
    return 2;
}

int SimLuaProxy::ProjectScreenPos(lua_State* L)
{
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    Vector3 ground;
    // When no ground point is found the script gets no values at all, not a zero position.
    if (!mSim->ScreenToGround(x, y, ground))
        return 0;
    PushVector3(L, ground);
    return 3;
}

int SimLuaProxy::GetWindowSize(lua_State* L)
{
    return PushScreenSize(L, *mSim);
}

int SimLuaProxy::GetScreenSize(lua_State* L)
{
    return PushScreenSize(L, *mSim);
}

int SimLuaProxy::SetDebugCameraTarget(lua_State* L)
{
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    mSim->SetDebugCameraTarget(p.x, p.y, p.z);
    return 0;
}

int SimLuaProxy::SetDebugCameraRotation(lua_State* L)
{
    mSim->SetDebugCameraRotation(CheckFloat(L, 1));
    return 0;
}

int SimLuaProxy::ToggleDebugCamera(lua_State* L)
{
    mGame.ToggleDebugCamera();
    return 0;
}

int SimLuaProxy::IsKeyDown(lua_State* L)
{
    const int key = static_cast<int>(luaL_checknumber(L, 1));
    // The range test comes first, so a key outside 1 to 402 answers false and never reaches the
    // input handler.
    lua_pushboolean(L, key >= kFirstKey && key <= kLastKey && mSim->GetInputHandler().IsKeyDown(key));
    return 1;
}

int SimLuaProxy::GetMouseButtonState(lua_State* L)
{
    const int button = static_cast<int>(luaL_checkinteger(L, 1));
    // An unknown button answers nil, unlike IsKeyDown's false; both fail a Lua condition, but a
    // script can tell nil from a button that is up.
    if (button < kFirstMouseButton || button > kLastMouseButton)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, mSim->GetInputHandler().IsMouseButtonDown(button));
    return 1;
}

int SimLuaProxy::GetAnalogControl(lua_State* L)
{
    const int control = static_cast<int>(luaL_checkinteger(L, 1));
    lua_pushnumber(L, mSim->GetInputHandler().GetAnalogControlValue(control));
    return 1;
}

int SimLuaProxy::GetDigitalControl(lua_State* L)
{
    const int control = static_cast<int>(luaL_checkinteger(L, 1));
    lua_pushboolean(L, mSim->GetInputHandler().IsControlPressed(control));
    return 1;
}

int SimLuaProxy::GetPosition(lua_State* L)
{
    const Vector2 position = mSim->GetInputHandler().GetMousePosition();
    lua_pushnumber(L, position.x);
    lua_pushnumber(L, position.y);
    return 2;
}

int SimLuaProxy::ClearInput(lua_State* L)
{
    mSim->GetInputHandler().ClearState();
    return 0;
}
