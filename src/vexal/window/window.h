#pragma once
// The interfaces between the editor's window and the GUI.

#include <cstdint>

namespace vexal {

// Byte order of one 32-bit window pixel, first byte in memory first.
enum class WindowPixelFormat : int32_t
{
    BGRA = 0, // the Win32 back buffer
    ARGB = 1,
    RGBA = 2,
};

} // namespace vexal
