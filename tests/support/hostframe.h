// A host's side of a plug-in editor's window, for the tests that open one for real under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The host's frame: a visible top-level popup at the screen's corner, of the window class
// `className`, registered with `proc` on its first use. A popup, so that no window manager is
// waited for when it goes (there is none under Xvfb). Null where it cannot be made.
HWND makeHostFrame(const wchar_t* className, int width, int height, WNDPROC proc = DefWindowProcW);

// Runs the calling thread's messages for `ms` milliseconds.
void pumpMessages(int ms);
// Runs them until done() holds, checked every 10 ms, for at most `ms` milliseconds; answers done().
bool pumpMessagesUntil(const std::function<bool()>& done, int ms = 3000);

// Moves the pointer to (x, y) on the screen as a user's mouse does: an absolute move through
// the system's input queue, which Wine carries to the X pointer.
void movePointer(int x, int y);

// The w x h pixels at the top left of the window's client area as the screen shows them,
// rows top first, each pixel 0x00RRGGBB.
std::vector<uint32_t> grabClient(HWND hwnd, int w, int h);

// Whether a window class of this name is registered in this process.
bool windowClassExists(const std::wstring& name);

} // namespace testsupport
