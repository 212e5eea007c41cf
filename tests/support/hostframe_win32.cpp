#include "hostframe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace testsupport {

HWND makeHostFrame(const wchar_t* className, int width, int height, WNDPROC proc)
{
    static std::set<std::wstring> registered;
    if (registered.insert(className).second) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        EXPECT_NE(RegisterClassW(&wc), 0) << "the frame's window class";
    }
    return CreateWindowExW(0, className, L"frame", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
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
        Sleep(1);
    }
}

bool windowClassExists(const std::wstring& name)
{
    WNDCLASSW wc;
    return GetClassInfoW(GetModuleHandleA(nullptr), name.c_str(), &wc) != 0;
}

} // namespace testsupport
