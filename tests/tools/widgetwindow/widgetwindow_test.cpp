// The stock widgets in a real window: the widgets test plug-in loaded from its DLL, its
// editor opened with effEditOpen inside a frame made here, the knob dragged and the switch
// clicked through posted messages, and the picture read back from the screen.
// KES_WIDGET_SHOT=<file.png> also writes that picture.

#include "imgfile/png.h"
#include "support/hostframe.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace vsthost;
using namespace vexal;

HWND makeFrame()
{
    return testsupport::makeHostFrame(L"kestrune_widgets_frame", 460, 240);
}

// The window's client area as RGBA rows, top first.
std::vector<uint8_t> grab(HWND hwnd, int w, int h)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(w) * size_t(h) * 4);
    for (const uint32_t p : testsupport::grabClient(hwnd, w, h)) {
        rgba.push_back(uint8_t(p >> 16));
        rgba.push_back(uint8_t(p >> 8));
        rgba.push_back(uint8_t(p));
        rgba.push_back(255);
    }
    return rgba;
}

int brightness(const std::vector<uint8_t>& rgba, int w, int x0, int y0, int x1, int y1)
{
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            sum += p[0] + p[1] + p[2];
        }
    return int(sum / ((x1 - x0) * (y1 - y0)));
}

TEST(WidgetWindow, OneOfEachShowsAndAnswersTheMouse)
{
    Host host;
    host.loadLibrary(KES_WIDGETS_PLUGIN);
    host.startUp(44100, 512);
    const HWND frame = makeFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    const HWND editor = GetWindow(frame, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    testsupport::pumpMessages(200);
    const std::vector<uint8_t> before = grab(editor, 420, 200);

    host.clearRecords();
    // Drag the knob (30, 40)-(91, 101) up by 20 pixels.
    PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(60, 70));
    PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 70));
    for (int y = 68; y >= 50; y -= 2)
        PostMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, y));
    PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(60, 50));
    testsupport::pumpMessages(100);
    EXPECT_NEAR(host.getParameter(0), 0.7f + 20.0f / 61.0f * 0.25f, 1e-5f);
    // Click the switch (170, 55)-(192, 85) and hover the logo.
    PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(180, 70));
    PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(180, 70));
    PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(180, 70));
    PostMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(250, 60));
    testsupport::pumpMessages(800);
    EXPECT_FLOAT_EQ(host.getParameter(2), 1.0f);
    const std::vector<EditReport> edits = host.edits();
    ASSERT_GE(edits.size(), 6u);
    EXPECT_EQ(edits.front().kind, EditReport::begin);
    EXPECT_EQ(edits.back().kind, EditReport::end);
    EXPECT_EQ(edits.back().index, 2);

    const std::vector<uint8_t> after = grab(editor, 420, 200);
    EXPECT_GT(brightness(after, 420, 172, 58, 190, 82), brightness(before, 420, 172, 58, 190, 82) + 20)
        << "the switch glows once on";
    EXPECT_NE(brightness(after, 420, 30, 40, 91, 101), 0) << "the knob is lit";

    if (const char* shot = std::getenv("KES_WIDGET_SHOT")) {
        const std::vector<uint8_t> png = imgfile::writePngToMemory(420, 200, after, 4);
        if (std::FILE* f = std::fopen(shot, "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    host.dispatch(effEditClose, 0, 0, nullptr);
    host.close();
    DestroyWindow(frame);
}

} // namespace
