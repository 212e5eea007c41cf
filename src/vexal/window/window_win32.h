#pragma once
// The editor's Win32 child window: a class of its own, a 15 ms animation timer, mouse and
// keyboard messages turned into listener calls, and a 32-bit back buffer copied to the
// screen where it was repainted. Windows build only.

#include "vexal/window/window.h"
#include "vexal/window/windowcore.h"

#include <windows.h>

#include <span>
#include <string>

namespace vexal {

// The window procedure registered with every editor window class. Runs on the window's
// thread with the plug-in's floating-point state, the host's given back on return.
LRESULT CALLBACK windowProcCallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

Key vkToKey(WPARAM virtualKey);

// Everything here runs on the thread that created the window (the host's GUI thread).
class Win32Window final : public IWindow, private WindowSurface, private PointerSystem
{
public:
    // A child of parent (a top-level window when parent is null). Fails with an nxm::Error
    // when the class cannot be registered or the window cannot be created.
    Win32Window(HWND parent, IWindowListener& listener, int width, int height);
    // Destroys the window if the host has not destroyed it already, then releases the class.
    ~Win32Window() override;

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void waitEventAndDispatch() override;
    bool terminated() override { return terminated_; }
    void debugOutput(const char* text) override;
    uint32_t getTimeMs() override;

    // Null once the window is destroyed, by us or with its parent.
    HWND handle() const { return handle_; }
    const wchar_t* className() const { return className_.c_str(); }

    // Reallocates the back buffer when the client area's size changed; answers whether it did.
    bool updateSizeIfNeeded() override;
    LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Copies the areas of the back buffer to the window; call while handling WM_PAINT.
    void swapBuffers(ivra::ImageRef<ivra::RGBA> view, std::span<const nxm::box2i> areas);

private:
    LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT buttonDown(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, MouseButton button, bool isDouble);
    LRESULT buttonUp(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, MouseButton button);
    void refresh() { core_.refresh(*this); }
    bool canPaint(nxm::box2i area) override;
    ivra::ImageRef<ivra::RGBA> backBuffer() override { return backBufferView(); }
    void show(nxm::box2i shown, nxm::box2i painted) override;
    bool pointerOverWindow() override;
    bool pointerStillOverWindow() override;
    bool trackLeave() override;
    void cancelLeaveTracking() override;
    ivra::ImageRef<ivra::RGBA> backBufferView() const;
    // SetDIBitsToDevice of each area of the view, at the same place in the window.
    void copyToScreen(HDC dc, ivra::ImageRef<ivra::RGBA> view, std::span<const nxm::box2i> areas);
    // What WM_DESTROY leaves behind: no timer, no user data, no handle, no back buffer.
    void releaseWindow();
    void freeBackBuffer();

    HWND handle_ = nullptr;
    WNDCLASSW windowClass_{};
    std::wstring className_;
    bool classRegistered_ = false;
    int64_t counterFrequency_ = 1;
    IWindowListener& listener_;
    WindowCore core_;
    uint32_t* backBuffer_ = nullptr;
    bool terminated_ = false;
    // The screen position of the message that last found the pointer over this window, as
    // GetMessagePos packs it.
    DWORD pointerSeenAt_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace vexal
