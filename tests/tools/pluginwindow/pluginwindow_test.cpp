// The test plug-in's editor in a real window: loaded from its DLL, opened with
// effEditOpen inside a frame made here, clicked through posted messages, read back from
// the screen, closed and reopened, and left behind when the host destroys its frame.

#include "support/hostframe.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using namespace vsthost;
using namespace vexal;

HWND makeFrame()
{
    return testsupport::makeHostFrame(L"kestrune_plugin_frame", 500, 300);
}

std::wstring classOf(HWND hwnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

// The lamp's colour on screen, at its centre.
COLORREF lampPixel(HWND editor)
{
    const HDC dc = GetDC(editor);
    const COLORREF c = GetPixel(dc, 250, 70);
    ReleaseDC(editor, dc);
    return c;
}

void click(HWND editor, int x, int y)
{
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(editor, WM_MOUSEMOVE, 0, at);
    PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(editor, WM_LBUTTONUP, 0, at);
}

struct PluginEditor : ::testing::Test
{
    Host host;
    HWND frame = nullptr;

    void SetUp() override
    {
        host.loadLibrary(KES_EDITOR_PLUGIN);
        host.startUp(44100, 512);
        frame = makeFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
        if (host.loaded())
            host.close();
        if (frame)
            DestroyWindow(frame);
    }
    HWND editor() const { return GetWindow(frame, GW_CHILD); }
};

TEST_F(PluginEditor, OpensALitEditorInTheFrameThatAClickChanges)
{
    EXPECT_TRUE(host.effect()->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 400);
    EXPECT_EQ(rect->bottom - rect->top, 240);

    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    const HWND child = editor();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(classOf(child).substr(0, 6), L"vexal_");
    RECT client;
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 240);

    testsupport::pumpMessages(150); // timer ticks: the first one paints the whole editor
    const COLORREF off = lampPixel(child);
    const HDC dc = GetDC(child);
    const COLORREF panel = GetPixel(dc, 200, 225);
    ReleaseDC(child, dc);
    EXPECT_NE(panel, RGB(0, 0, 0)) << "the panel was lit";

    host.clearRecords();
    click(child, 250, 70);
    testsupport::pumpMessages(100);
    EXPECT_FLOAT_EQ(host.getParameter(0), 1.0f);
    const auto edits = host.edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, EditReport::begin);
    EXPECT_EQ(edits[1].kind, EditReport::automate);
    EXPECT_EQ(edits[2].kind, EditReport::end);
    const COLORREF on = lampPixel(child);
    EXPECT_GT(int(GetRValue(on)), int(GetRValue(off)) + 60) << std::hex << off << " -> " << on;

    // A host write is shown too.
    host.setParameter(0, 0.0f);
    testsupport::pumpMessages(100);
    EXPECT_EQ(lampPixel(child), off);
}

TEST_F(PluginEditor, CloseRemovesTheWindowAndReopenKeepsTheState)
{
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    HWND child = editor();
    ASSERT_NE(child, nullptr);
    const std::wstring firstClass = classOf(child);
    testsupport::pumpMessages(100);
    click(child, 250, 70);
    testsupport::pumpMessages(100);
    const COLORREF on = lampPixel(child);

    EXPECT_EQ(host.dispatch(effEditClose), 1);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(testsupport::windowClassExists(firstClass));

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
        child = editor();
        ASSERT_NE(child, nullptr);
        EXPECT_NE(classOf(child), firstClass);
        testsupport::pumpMessages(100);
        EXPECT_EQ(lampPixel(child), on) << "reopening " << i;
        EXPECT_EQ(host.dispatch(effEditClose), 1);
    }
    EXPECT_FLOAT_EQ(host.getParameter(0), 1.0f);
}

TEST_F(PluginEditor, TheHostDestroyingItsFrameFirstLeavesNothingBehind)
{
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    const HWND child = editor();
    const std::wstring name = classOf(child);
    testsupport::pumpMessages(60);
    DestroyWindow(frame);
    frame = nullptr;
    EXPECT_FALSE(IsWindow(child));
    testsupport::pumpMessages(60); // no timer is left to call a window that is gone
    EXPECT_EQ(host.dispatch(effEditClose), 1);
    EXPECT_FALSE(testsupport::windowClassExists(name));
    // The editor opens again in a new frame.
    frame = makeFrame();
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    EXPECT_NE(editor(), nullptr);
    testsupport::pumpMessages(60);
    EXPECT_EQ(host.close(), 0); // with the window still open
    EXPECT_EQ(editor(), nullptr);
}

} // namespace
