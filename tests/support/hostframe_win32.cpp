/*
 * Win32 helpers for tests that host a plug-in editor window. They create a popup frame, pump the
 * thread's messages with time limits, inject absolute pointer moves, and read back the pixels a
 * window shows. Each helper works on the calling thread's windows and message queue.
 * pumpMessagesUntil is built on pumpMessages in 10 ms slices.
 */
#include "hostframe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace testsupport {

HWND makeHostFrame(const wchar_t* className, int width, int height, WNDPROC proc)
{
    // Remembers each class name tried, so a class is registered at most once per process. A later
    // call with the same name but another proc keeps the first one, and a failed registration is
    // not retried.
    static std::set<std::wstring> registered;
    if (registered.insert(className).second) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        // EXPECT rather than ASSERT, so a failure is recorded and CreateWindowExW is still
        // attempted.
        EXPECT_NE(RegisterClassW(&wc), 0) << "the frame's window class";
    }
    return CreateWindowExW(0, className, L"frame", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

std::vector<uint32_t> grabClient(HWND hwnd, int w, int h)
{
    const HDC dc = GetDC(hwnd);
    const HDC mem = CreateCompatibleDC(dc);
    const HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    const HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes GetDIBits deliver rows top first, the order grabClient returns.
    bi.bmiHeader.biHeight = -h; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    GetDIBits(mem, bmp, 0, UINT(h), pixels.data(), &bi, DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is masked off to give
    // 0x00RRGGBB.
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

void pumpMessages(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleep keeps the loop from spinning between polls of an empty queue; the pump always runs
        // for the full ms.
        Sleep(1);
    }
}

bool pumpMessagesUntil(const std::function<bool()>& done, int ms)
{
    // done() is checked before each 10 ms slice and once more after the last, so the answer
    // reflects the state after pumping. ms 3000 allows at most 300 slices.
    for (int waited = 0; waited < ms && !done(); waited += 10)
        pumpMessages(10);
    return done();
}

void movePointer(int x, int y)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute moves are in 1/65536 of the primary screen, the pixel centres at half steps.
    in.mi.dx = LONG((int64_t(x) * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
    // The same scaling vertically: on a screen 1080 high, y 540 gives (540 * 65536 + 32768) / 1080
    // = 32798.
    in.mi.dy = LONG((int64_t(y) * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(in));
}

bool windowClassExists(const std::wstring& name)
{
    WNDCLASSW wc;
    // GetModuleHandleA(nullptr) is the executable's module, the same instance makeHostFrame
    // registers its classes under.
    return GetClassInfoW(GetModuleHandleA(nullptr), name.c_str(), &wc) != 0;
}

} // namespace testsupport
