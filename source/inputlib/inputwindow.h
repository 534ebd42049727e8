#pragma once

// What the input devices ask of the game window: whether it has the
// keyboard focus (input counts only then) and where its client area lies.

#include "systemlib/polymorphicbase.h"

#include <cstdint>

namespace Input
{
class InputWindow : public PolymorphicBase
{
public:
    // The game window is the one the keyboard types into.
    virtual bool IsForeground() const = 0;
    // The client area: its top-left corner on the desktop and its size.
    virtual void GetClientArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const = 0;
};
} // namespace Input
