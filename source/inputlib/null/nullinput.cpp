/*
 * Holds input state that callers inject, and answers the queries from it until ClearState empties
 * everything but the mouse position.
 */
#include "inputlib/null/nullinput.h"

void NullInputHandler::InjectKey(int key, bool down)
{
    if (down)
        mKeys.insert(key);
    else
        mKeys.erase(key);
}

void NullInputHandler::InjectMouseButton(int button, bool down)
{
    if (down)
    {
        // Only the change from up to down counts as a press, so repeated downs add nothing; a
        // release leaves the recorded press in place.
        if (mButtons.insert(button).second)
            mPressed.insert(button);
    }
    else
    {
        mButtons.erase(button);
    }
}

void NullInputHandler::InjectMouseMove(float x, float y)
{
    mMouseX = x;
    mMouseY = y;
}

void NullInputHandler::InjectControl(int control, float value)
{
    // A control at 0 is removed, because IsControlPressed tests only for presence.
    if (value == 0.0f)
        mControls.erase(control);
    else
        mControls[control] = value;
}

void NullInputHandler::ClearState()
{
    mKeys.clear();
    mButtons.clear();
    mPressed.clear();
    mControls.clear();
}

void NullInputHandler::GetMousePosition(float& x, float& y) const
{
    x = mMouseX;
    y = mMouseY;
}

float NullInputHandler::GetAnalogValue(int control) const
{
    auto found = mControls.find(control);
    return found == mControls.end() ? 0.0f : found->second;
}

bool NullInputHandler::IsControlPressed(int control) const
{
    return mControls.count(control) != 0;
}
