#pragma once
// What the window hands the element tree with every input event. The window library owns
// these, so that a backend needs nothing of the GUI and the GUI takes them from below.

#include <cstdint>

namespace vexal {

// The buttons and modifier keys at the time of a mouse event.
struct MouseState
{
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    bool middleButtonDown = false;
    bool x1ButtonDown = false;
    bool x2ButtonDown = false;
    bool ctrlPressed = false;
    bool shiftPressed = false;
    bool altPressed = false;
};

enum class MouseButton : int32_t
{
    left = 0,
    right = 1,
    middle = 2,
    x1 = 3,
    x2 = 4,
};

enum class Key : int32_t
{
    space = 0,
    upArrow = 1,
    downArrow = 2,
    leftArrow = 3,
    rightArrow = 4,
    digit0 = 5,
    digit1,
    digit2,
    digit3,
    digit4,
    digit5,
    digit6,
    digit7,
    digit8,
    digit9 = 14,
    enter = 15,
    escape = 16,
    unsupported = 17,
};

} // namespace vexal
