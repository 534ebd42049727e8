#pragma once

// The game's input handler: turns the input manager's merged frame into the
// game's 66 controls and the devices' events into calls of the script
// globals OnPosition, OnControl, OnInputKey, OnMouseButton and OnMouseMove,
// with game events beside them, once per simulation step; reports captures
// of its control mapper to OnControlMapped; and answers what engine code and
// the Sim ask about keys, buttons, controls and the cursor.
// Main thread, except OnInputEvent, which locks the queue.

#include "game/controlmapper.h"
#include "inputlib/inputframe.h"
#include "inputlib/inputhandler.h"
#include "systemlib/criticalsection.h"

#include <cstdint>
#include <vector>

class EventDispatcher;
class RenderServices;
class Sim;
struct lua_State;

namespace Input
{
class IInputManager;
}

class WildlornInputHandler : public IInputHandler
{
public:
    static constexpr uint32_t NumControls = 66;
    static constexpr uint32_t NumKeyStates = 403;

    // Installs itself as the manager's event receiver. None is owned; all
    // outlive the handler. The render services give the window's focus and
    // cursor (none: no focus).
    WildlornInputHandler(Input::IInputManager* input, EventDispatcher* events, RenderServices* render = nullptr);
    ~WildlornInputHandler() override;
    WildlornInputHandler(const WildlornInputHandler&) = delete;
    WildlornInputHandler& operator=(const WildlornInputHandler&) = delete;

    // After each reset of the simulation: the Sim and the script globals it calls.
    void Init(Sim* sim);
    // Forgets the Sim and the script globals (their state is closing or gone).
    void Shutdown();
    // The script class InputProxy and its object TheInputProxy (inputproxy_lua.cpp).
    void RegisterInputProxy(lua_State* L);

    void ClearState() override;
    void Update() override;
    Vector2 GetMousePosition() const override { return mMousePosition; }
    float GetAnalogControlValue(int control) const override;
    bool IsControlPressed(int control) const override;
    bool IsKeyDown(int key) const override;
    bool IsMouseButtonDown(int button) const override;
    bool WasMouseButtonPressed(int button) const override;

    // The manager's event callback: queues a copy for the next update.
    static void OnInputEvent(void* context, const InputEvent& event);

    Input::IInputManager& GetInputManager() const { return *mInput; }
    ControlMapper& GetControlMapper() { return mControlMapper; }
    // The first control of that id; false when it has none.
    bool FindBinding(uint32_t id, ControlBinding& out) const;
    // Zeroes both frames and every control's state (keys and buttons stay).
    void FlushInput();

    // The operating system's cursor over the game window, y counted from
    // the bottom; each does nothing (false) without the keyboard focus.
    void SetCursorVisible(bool visible);
    bool GetOSCursorPos(int32_t& x, int32_t& y) const;
    // Moves the cursor and runs the update at once, so that the new place
    // reaches OnPosition within the call.
    void SetOSCursorPos(int32_t x, int32_t y);

private:
    struct Control : ControlBinding
    {
        bool mDown = false;
        float mValue = 0.0f;
    };
    enum Callback
    {
        CB_POSITION,
        CB_CONTROL,
        CB_INPUT_KEY,
        CB_MOUSE_BUTTON,
        CB_MOUSE_MOVE,
        CB_CONTROL_MAPPED,
        CB_COUNT,
    };

    const Control* FindControl(int id) const;
    void UpdateControls();
    void DrainEvents();
    void Dispatch(const InputEvent& event);
    float WindowHeight() const;

    // The script calls (inputhandler_lua.cpp); each does nothing without a Sim.
    void TakeReferences();
    void CallOnPosition(float x, float y);
    void CallOnControl(uint32_t id, bool down, float value, bool analog);
    void CallOnInputKey(uint32_t key, bool down, const char* callName);
    void CallOnMouseButton(uint32_t button, bool down, float x, float y);
    void CallOnMouseMove(float x, float y);
    void CallOnControlMapped(uint32_t device, uint32_t control, uint32_t code, bool changed);

    Input::IInputManager* mInput;
    EventDispatcher* mEvents;
    RenderServices* mRender;
    Sim* mSim = nullptr;
    int mRefs[CB_COUNT];
    std::vector<Control> mControls;
    InputFrame mFrame;
    InputFrame mPreviousFrame;
    Vector2 mMousePosition;
    bool mButtonDown[5] = {};
    bool mButtonPressed[5] = {};
    uint8_t mKeys[NumKeyStates] = {};
    ControlMapper mControlMapper;
    CriticalSection mQueueLock;
    std::vector<InputEvent> mQueue;
};
