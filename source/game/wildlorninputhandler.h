#pragma once

// The game's input handler: turns the input manager's merged frame into the
// game's 66 controls and the devices' events into calls of the script
// globals OnPosition, OnControl, OnInputKey, OnMouseButton and OnMouseMove,
// with game events beside them, once per simulation step; and answers what
// engine code and the Sim ask about keys, buttons, controls and the cursor.
// Main thread, except OnInputEvent, which locks the queue.

#include "inputlib/inputframe.h"
#include "inputlib/inputhandler.h"
#include "systemlib/criticalsection.h"

#include <cstdint>
#include <vector>

class EventDispatcher;
class Sim;

namespace Input
{
class IInputManager;
}

class WildlornInputHandler : public IInputHandler
{
public:
    static constexpr uint32_t NumControls = 66;
    static constexpr uint32_t NumKeyStates = 403;

    // Installs itself as the manager's event receiver. Neither is owned;
    // both outlive the handler.
    WildlornInputHandler(Input::IInputManager* input, EventDispatcher* events);
    ~WildlornInputHandler() override;
    WildlornInputHandler(const WildlornInputHandler&) = delete;
    WildlornInputHandler& operator=(const WildlornInputHandler&) = delete;

    // After each reset of the simulation: the Sim and the script globals it calls.
    void Init(Sim* sim);
    // Forgets the Sim and the script globals (their state is closing or gone).
    void Shutdown();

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

private:
    struct Control
    {
        uint32_t mId;
        uint32_t mType; // Input::Digital, or 2 for an axis half
        uint32_t mInput;
        uint32_t mDirection; // analog: 0 negative half, 1 positive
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

    // The script calls (wildlorninputhandler_lua.cpp); each does nothing without a Sim.
    void TakeReferences();
    void CallOnPosition(float x, float y);
    void CallOnControl(uint32_t id, bool down, float value, bool analog);
    void CallOnInputKey(uint32_t key, bool down, const char* callName);
    void CallOnMouseButton(uint32_t button, bool down, float x, float y);
    void CallOnMouseMove(float x, float y);

    Input::IInputManager* mInput;
    EventDispatcher* mEvents;
    Sim* mSim = nullptr;
    int mRefs[CB_COUNT];
    std::vector<Control> mControls;
    InputFrame mFrame;
    InputFrame mPreviousFrame;
    Vector2 mMousePosition;
    bool mButtonDown[5] = {};
    bool mButtonPressed[5] = {};
    uint8_t mKeys[NumKeyStates] = {};
    CriticalSection mQueueLock;
    std::vector<InputEvent> mQueue;
};
