#include "vexal/window/window_win32.h"

#include "nxm/error/error.h"
#include "vexal/core/fpcontrol.h"

#include <windowsx.h>

#include <atomic>
#include <exception>
#include <string>

namespace vexal {
namespace {

[[noreturn]] void failWithLastError(const char* what)
{
    throw nxm::Error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

MouseState mouseState(WPARAM wParam)
{
    MouseState s;
    s.leftButtonDown = (wParam & MK_LBUTTON) != 0;
    s.rightButtonDown = (wParam & MK_RBUTTON) != 0;
    s.middleButtonDown = (wParam & MK_MBUTTON) != 0;
    s.x1ButtonDown = (wParam & MK_XBUTTON1) != 0;
    s.x2ButtonDown = (wParam & MK_XBUTTON2) != 0;
    s.ctrlPressed = (wParam & MK_CONTROL) != 0;
    s.shiftPressed = (wParam & MK_SHIFT) != 0;
    s.altPressed = GetKeyState(VK_MENU) < 0;
    return s;
}

MouseButton xButton(WPARAM wParam)
{
    return GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? MouseButton::x1 : MouseButton::x2;
}

int64_t performanceCounter()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// A copy of the user data of the process's first few windows. Under Wine, GetWindowLongPtrA
// is a call into the window system at every message, and for an idle editor's timer that
// lookup cost more than the tick's own work. A window is entered after its user data is
// set and leaves before it is cleared; one that finds no free slot is looked up the slow way.
class UserDataCache
{
public:
    void add(HWND hwnd, Win32Window* window)
    {
        for (int i = 0; i < kSlots; ++i) {
            bool expected = false;
            if (used_[i].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
                windows_[i].store(window, std::memory_order_release);
                hwnds_[i].store(hwnd, std::memory_order_release);
                return;
            }
        }
    }

    void remove(HWND hwnd)
    {
        for (int i = 0; i < kSlots; ++i)
            if (hwnds_[i].load(std::memory_order_acquire) == hwnd) {
                hwnds_[i].store(nullptr, std::memory_order_release);
                used_[i].store(false, std::memory_order_release);
            }
    }

    // Null when hwnd has no slot. The second look at the slot's handle rejects a window
    // read while the slot was being given to another.
    Win32Window* find(HWND hwnd) const
    {
        for (int i = 0; i < kSlots; ++i)
            if (hwnds_[i].load(std::memory_order_acquire) == hwnd) {
                Win32Window* window = windows_[i].load(std::memory_order_acquire);
                if (hwnds_[i].load(std::memory_order_acquire) == hwnd)
                    return window;
            }
        return nullptr;
    }

private:
    static constexpr int kSlots = 8;
    // The handles first and together: a lookup reads one cache line of them.
    alignas(64) std::atomic<HWND> hwnds_[kSlots] = {};
    std::atomic<Win32Window*> windows_[kSlots] = {};
    std::atomic<bool> used_[kSlots] = {};
};

constinit UserDataCache userDataCache;

Win32Window* windowOf(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (Win32Window* cached = userDataCache.find(hwnd))
        return cached;
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

} // namespace

Key vkToKey(WPARAM vk)
{
    switch (vk) {
    case VK_SPACE: return Key::space;
    case VK_UP: return Key::upArrow;
    case VK_DOWN: return Key::downArrow;
    case VK_LEFT: return Key::leftArrow;
    case VK_RIGHT: return Key::rightArrow;
    case VK_RETURN: return Key::enter;
    case VK_ESCAPE: return Key::escape;
    default: break;
    }
    // Only the numeric keypad's digits: the main block's digits stay with the host, which
    // may use them as shortcuts.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return Key(int32_t(Key::digit0) + int32_t(vk - VK_NUMPAD0));
    return Key::unsupported;
}

LRESULT CALLBACK windowProcCallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    FPControlGuard guard;
    Win32Window* window = windowOf(hwnd);
    if (!window)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return window->windowProc(hwnd, message, wParam, lParam);
}

Win32Window::Win32Window(HWND parent, IWindowListener& listener, int width, int height)
    : listener_(listener), core_(listener, *this, 0)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    windowClass_.style = CS_DBLCLKS | CS_OWNDC;
    windowClass_.lpfnWndProc = windowProcCallback;
    windowClass_.cbClsExtra = 0;
    windowClass_.cbWndExtra = 0;
    windowClass_.hInstance = instance;
    windowClass_.hIcon = nullptr;
    windowClass_.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass_.hbrBackground = nullptr;
    windowClass_.lpszMenuName = nullptr;

    const std::string name = makeWindowClassName();
    className_.assign(name.begin(), name.end()); // ASCII only
    windowClass_.lpszClassName = className_.c_str();

    if (!RegisterClassW(&windowClass_))
        failWithLastError("Couldn't register Win32 class");
    classRegistered_ = true;

    // Clipped to what is not covered: a host may place windows of its own over the editor, and
    // the editor paints straight into its device context between paint messages.
    const DWORD style = parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) : (WS_VISIBLE | WS_CLIPCHILDREN);
    handle_ = CreateWindowExW(0, className_.c_str(), nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
        parent, nullptr, instance, this);
    if (!handle_) {
        const DWORD error = GetLastError();
        UnregisterClassW(className_.c_str(), instance);
        classRegistered_ = false;
        throw nxm::Error("Couldn't create a Win32 window (error " + std::to_string(error) + ")");
    }

    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    userDataCache.add(handle_, this);
    SetTimer(handle_, kAnimationTimerId, kAnimationTimerPeriodMs, nullptr);
    SetFocus(handle_);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    counterFrequency_ = frequency.QuadPart;
    core_.restartClock(getTimeMs());
}

Win32Window::~Win32Window()
{
    // Our own destruction: DestroyWindow sends WM_DESTROY, whose handler releases the
    // window. When the host destroyed the parent first, that already happened and the
    // handle is null. Either way the class can go only now: Windows refuses to unregister
    // a class while one of its windows exists, which is still the case inside WM_DESTROY.
    if (handle_) {
        const HWND hwnd = handle_;
        DestroyWindow(hwnd);
        if (handle_) // the window procedure never saw WM_DESTROY
            releaseWindow();
    }
    if (classRegistered_) {
        UnregisterClassW(className_.c_str(), GetModuleHandleA(nullptr));
        classRegistered_ = false;
    }
    freeBackBuffer();
}

void Win32Window::waitEventAndDispatch()
{
    MSG msg;
    const BOOL got = GetMessageW(&msg, handle_, 0, 0);
    if (got == -1)
        throw nxm::Error("Error while in GetMessage");
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Win32Window::debugOutput(const char* text)
{
    std::string line = text ? text : "";
    line += '\n';
    OutputDebugStringA(line.c_str());
}

uint32_t Win32Window::getTimeMs()
{
    return counterToMs(performanceCounter(), counterFrequency_);
}

bool Win32Window::updateSizeIfNeeded()
{
    RECT r;
    if (!GetClientRect(handle_, &r))
        failWithLastError("GetClientRect failed");
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w == width_ && h == height_)
        return false;
    freeBackBuffer();
    width_ = 0;
    height_ = 0;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (bytes > 0) {
        backBuffer_ = static_cast<uint32_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!backBuffer_)
            throw nxm::OutOfMemoryError();
    }
    width_ = w;
    height_ = h;
    listener_.onResized(w, h);
    return true;
}

LRESULT Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing may unwind into the system's message dispatch: the error is dropped (the
    // plug-in writes no log and no debug output) and the window goes on with the next message.
    try {
        return handleMessage(hwnd, message, wParam, lParam);
    } catch (...) {
    }
    // A paint that failed before BeginPaint would otherwise be sent again at once, forever.
    if (message == WM_PAINT)
        ValidateRect(hwnd, nullptr);
    return 0;
}

LRESULT Win32Window::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        RECT update;
        if (!GetUpdateRect(hwnd, &update, FALSE))
            return 0;
        updateSizeIfNeeded();
        listener_.onDraw(backBufferView(), WindowPixelFormat::BGRA);
        const nxm::box2i area(update.left, update.top, update.right, update.bottom);
        swapBuffers(backBufferView(), std::span<const nxm::box2i>(&area, 1));
        return 0;
    }
    case WM_TIMER:
        if (wParam == kAnimationTimerId && core_.tick(getTimeMs()))
            refresh();
        return 0;
    case WM_MOUSEMOVE:
        pointerSeenAt_ = GetMessagePos();
        core_.mouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), mouseState(wParam));
        refresh();
        return 0;
    case WM_MOUSELEAVE:
        if (core_.mouseLeave())
            refresh();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return buttonDown(hwnd, message, wParam, lParam, MouseButton::left, message == WM_LBUTTONDBLCLK);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return buttonDown(hwnd, message, wParam, lParam, MouseButton::right, message == WM_RBUTTONDBLCLK);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return buttonDown(hwnd, message, wParam, lParam, MouseButton::middle, message == WM_MBUTTONDBLCLK);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        return buttonDown(hwnd, message, wParam, lParam, xButton(wParam), message == WM_XBUTTONDBLCLK);
    case WM_LBUTTONUP: return buttonUp(hwnd, message, wParam, lParam, MouseButton::left);
    case WM_RBUTTONUP: return buttonUp(hwnd, message, wParam, lParam, MouseButton::right);
    case WM_MBUTTONUP: return buttonUp(hwnd, message, wParam, lParam, MouseButton::middle);
    case WM_XBUTTONUP: return buttonUp(hwnd, message, wParam, lParam, xButton(wParam));
    case WM_CAPTURECHANGED:
        listener_.onMouseCaptureCancelled();
        // A capture that ends finds the pointer wherever the drag left it.
        if (reinterpret_cast<HWND>(lParam) != hwnd && core_.captureEnded())
            refresh();
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP: {
        const Key key = vkToKey(wParam);
        const bool handled = message == WM_KEYDOWN ? listener_.onKeyDown(key) : listener_.onKeyUp(key);
        if (handled)
            refresh();
        if (handled && key != Key::unsupported)
            return 0;
        // The host's own shortcuts (Space for play): its top-level window gets every key that
        // no control used. A top-level editor window is its own root and must not send the
        // key to itself.
        const HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root && root != hwnd)
            SendMessageA(root, message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_DESTROY:
        // The host may destroy its frame, and this window with it, in the middle of a drag.
        if (handle_)
            listener_.onMouseCaptureCancelled();
        releaseWindow();
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT Win32Window::buttonDown(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, MouseButton button, bool isDouble)
{
    SetFocus(hwnd);
    SetCapture(hwnd);
    core_.captureTaken();
    if (!core_.mouseDown(button, isDouble, mouseState(wParam)))
        return DefWindowProcA(hwnd, message, wParam, lParam);
    refresh();
    return 0;
}

LRESULT Win32Window::buttonUp(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, MouseButton button)
{
    ReleaseCapture();
    if (!core_.mouseUp(button, mouseState(wParam)))
        return DefWindowProcA(hwnd, message, wParam, lParam);
    refresh();
    return 0;
}

bool Win32Window::canPaint(nxm::box2i area)
{
    if (!handle_)
        return false;
    // A hidden window is painted through WM_PAINT once it is shown again.
    if (!IsWindowVisible(handle_)) {
        const RECT r{area.min.v[0], area.min.v[1], area.max.v[0], area.max.v[1]};
        InvalidateRect(handle_, &r, FALSE);
        return false;
    }
    return true;
}

// Painted at once into the class's own DC: invalidating, WM_PAINT and BeginPaint cost several
// round trips to the window system (under Wine more than the paint's copy), and BeginPaint
// would reset the DC each time.
void Win32Window::show(nxm::box2i shown, nxm::box2i)
{
    const HDC dc = GetDC(handle_);
    if (!dc)
        return;
    copyToScreen(dc, backBufferView(), std::span<const nxm::box2i>(&shown, 1));
    ReleaseDC(handle_, dc);
}

bool Win32Window::pointerOverWindow()
{
    POINT at;
    return handle_ && GetCursorPos(&at) && WindowFromPoint(at) == handle_;
}

// Every move over this window comes here: while the pointer is where a message here last
// found it, it cannot have gone onto another window. Asking the system where it is costs a
// round trip to the X server under Wine, some 0.3 ms.
bool Win32Window::pointerStillOverWindow()
{
    const DWORD at = GetMessagePos();
    if (at == pointerSeenAt_)
        return true;
    const POINT p{GET_X_LPARAM(LPARAM(at)), GET_Y_LPARAM(LPARAM(at))};
    if (!handle_ || WindowFromPoint(p) != handle_)
        return false;
    pointerSeenAt_ = at;
    return true;
}

bool Win32Window::trackLeave()
{
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle_, 0};
    if (!TrackMouseEvent(&track))
        return false;
    // Wine answers TRUE and tracks nothing when the pointer has gone already; what the
    // system holds tells.
    TRACKMOUSEEVENT held{sizeof(TRACKMOUSEEVENT), TME_QUERY, nullptr, 0};
    return TrackMouseEvent(&held) && held.hwndTrack == handle_ && (held.dwFlags & TME_LEAVE) != 0;
}

void Win32Window::cancelLeaveTracking()
{
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, handle_, 0};
    TrackMouseEvent(&track);
}

ivra::ImageRef<ivra::RGBA> Win32Window::backBufferView() const
{
    return {width_, height_, size_t(width_) * 4, reinterpret_cast<ivra::RGBA*>(backBuffer_)};
}

void Win32Window::swapBuffers(ivra::ImageRef<ivra::RGBA> view, std::span<const nxm::box2i> areas)
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(handle_, &ps);
    if (dc)
        copyToScreen(dc, view, areas);
    EndPaint(handle_, &ps);
}

void Win32Window::copyToScreen(HDC dc, ivra::ImageRef<ivra::RGBA> view, std::span<const nxm::box2i> areas)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = DWORD(width_) * 4 * DWORD(height_);
    info.bmiHeader.biXPelsPerMeter = 72;
    info.bmiHeader.biYPelsPerMeter = 72;
    if (!view.pixels)
        return;
    for (const nxm::box2i& a : areas) {
        if (a.width() <= 0 || a.height() <= 0)
            continue;
        SetDIBitsToDevice(dc, a.min.v[0], a.min.v[1], DWORD(a.width()), DWORD(a.height()), a.min.v[0],
            height_ - a.max.v[1], 0, UINT(height_), view.pixels, &info, DIB_RGB_COLORS);
    }
}

void Win32Window::releaseWindow()
{
    if (!handle_)
        return;
    KillTimer(handle_, kAnimationTimerId);
    // Messages after this one (WM_NCDESTROY) find no window object.
    userDataCache.remove(handle_);
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    handle_ = nullptr;
    freeBackBuffer();
}

void Win32Window::freeBackBuffer()
{
    if (!backBuffer_)
        return;
    VirtualFree(backBuffer_, 0, MEM_RELEASE);
    backBuffer_ = nullptr;
}

} // namespace vexal
