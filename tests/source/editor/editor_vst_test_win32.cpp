// Kestrune's editor through the VST interface in real Win32 windows (under Wine and Xvfb in
// CI): the host's size query, a mouse drag on a slider, drags that end with the window or
// the capture, the keys the editor leaves to the host, many openings and closings, two
// instances at once and effClose with the window still open.

#include "source/kestrune.h"
#include "support/hostframe.h"
#include "vexal/vst/aeffect.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vexal;

// A top-level window standing for the host's editor frame.
class Frame
{
public:
    Frame()
    {
        hwnd = CreateWindowExW(0, L"STATIC", L"host frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 450,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~Frame() { DestroyWindow(hwnd); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    HWND editor() const { return GetWindow(hwnd, GW_CHILD); }
    HWND hwnd;
};

struct Instance
{
    vsthost::Host host;
    Instance()
    {
        if (!host.load(kestrune::VSTEntryPoint))
            throw std::runtime_error("no instance");
        host.startUp(44100, 512);
    }
    bool open(Frame& f) { return host.dispatch(effEditOpen, 0, 0, f.hwnd) == 1; }
    void close() { host.dispatch(effEditClose); }
};

void mouse(HWND w, UINT message, int x, int y, WPARAM keys)
{
    SendMessageW(w, message, keys, MAKELPARAM(x, y));
}

size_t privateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
    return pmc.PrivateUsage;
}

bool classRegistered(const std::wstring& name)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

std::wstring className(HWND w)
{
    wchar_t buffer[256] = {};
    GetClassNameW(w, buffer, 256);
    return buffer;
}

TEST(EditorVST, SizeBeforeOpeningThenAWindowOfThatSize)
{
    Instance p;
    ERect* rect = nullptr;
    ASSERT_EQ(p.host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 666);
    EXPECT_EQ(rect->bottom - rect->top, 412);
    Frame f;
    ASSERT_TRUE(p.open(f));
    HWND ed = f.editor();
    ASSERT_NE(ed, nullptr);
    RECT r{};
    GetClientRect(ed, &r);
    EXPECT_EQ(r.right - r.left, 666);
    EXPECT_EQ(r.bottom - r.top, 412);
    EXPECT_EQ(className(ed).rfind(L"vexal_", 0), 0u);
    testsupport::pumpMessages(100);
    p.close();
    EXPECT_EQ(f.editor(), nullptr);
}

TEST(EditorVST, DraggingSliderOneMovesLeadGainWithTheEditReported)
{
    Instance p;
    Frame f;
    ASSERT_TRUE(p.open(f));
    HWND ed = f.editor();
    testsupport::pumpMessages(60);
    p.host.clearRecords();
    const float before = p.host.getParameter(kestrune::paramLeadGain);
    mouse(ed, WM_MOUSEMOVE, 91, 200, 0);
    mouse(ed, WM_LBUTTONDOWN, 91, 200, MK_LBUTTON);
    for (int y = 196; y >= 160; y -= 4) {
        mouse(ed, WM_MOUSEMOVE, 91, y, MK_LBUTTON);
        testsupport::pumpMessages(16);
    }
    mouse(ed, WM_LBUTTONUP, 91, 160, 0);
    testsupport::pumpMessages(30);
    EXPECT_GT(p.host.getParameter(kestrune::paramLeadGain), before + 0.1f);
    const auto edits = p.host.edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, vsthost::EditReport::begin);
    EXPECT_EQ(edits.back().kind, vsthost::EditReport::end);
    for (const auto& e : edits)
        EXPECT_EQ(e.index, kestrune::paramLeadGain);
    for (size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].kind, vsthost::EditReport::automate);
    EXPECT_FLOAT_EQ(edits[edits.size() - 2].value, p.host.getParameter(kestrune::paramLeadGain));
    p.close();
}

TEST(EditorVST, TwoHundredOpeningsLeaveNoWindowClassOrMemoryBehind)
{
    Instance p;
    Frame f;
    auto cycle = [&](std::wstring* name) {
        ASSERT_TRUE(p.open(f));
        testsupport::pumpMessages(20);
        if (name)
            *name = className(f.editor());
        p.close();
    };
    for (int i = 0; i < 20; ++i)
        cycle(nullptr);
    const size_t start = privateBytes();
    const DWORD userStart = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const DWORD gdiStart = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 200; ++i) {
        std::wstring name;
        cycle(&name);
        ASSERT_FALSE(name.empty());
        ASSERT_FALSE(classRegistered(name)) << i;
    }
    EXPECT_LT(privateBytes(), start + (4u << 20));
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), userStart + 2);
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiStart + 2);
}

TEST(EditorVST, TwoInstancesOpenAtOnceKeepToThemselves)
{
    Instance a, b;
    Frame fa, fb;
    ASSERT_TRUE(a.open(fa));
    ASSERT_TRUE(b.open(fb));
    EXPECT_NE(className(fa.editor()), className(fb.editor()));
    testsupport::pumpMessages(60);
    const float bBefore = b.host.getParameter(kestrune::paramLeadGain);
    HWND ed = fa.editor();
    mouse(ed, WM_MOUSEMOVE, 91, 200, 0);
    mouse(ed, WM_LBUTTONDOWN, 91, 200, MK_LBUTTON);
    mouse(ed, WM_MOUSEMOVE, 91, 170, MK_LBUTTON);
    mouse(ed, WM_LBUTTONUP, 91, 170, 0);
    testsupport::pumpMessages(40);
    EXPECT_FALSE(a.host.edits().empty());
    EXPECT_TRUE(b.host.edits().empty());
    EXPECT_EQ(b.host.getParameter(kestrune::paramLeadGain), bBefore);
    a.close();
    testsupport::pumpMessages(20);
    EXPECT_NE(fb.editor(), nullptr);
    b.close();
}

TEST(EditorVST, EffCloseWithTheWindowOpenDestroysIt)
{
    Frame f;
    HWND ed = nullptr;
    std::wstring name;
    {
        Instance p;
        ASSERT_TRUE(p.open(f));
        ed = f.editor();
        name = className(ed);
        testsupport::pumpMessages(60);
        p.host.close();
    }
    EXPECT_FALSE(IsWindow(ed));
    EXPECT_FALSE(classRegistered(name));
    testsupport::pumpMessages(20);
}

// A drag ends once, with the edit's end sent to the host, however its window goes or its
// capture is lost; afterwards a move without a button drags nothing.
struct DragEnding
{
    const char* name;
    int x, y, param; // where the control is pressed, and the parameter it edits
    int how;         // 0 effEditClose, 1 the host destroys its frame, 2 the host takes the capture, 3 a bare move
};

class EditorVSTDrag : public ::testing::TestWithParam<DragEnding>
{
};

TEST_P(EditorVSTDrag, EndsOnceAndNothingDragsAfterIt)
{
    const DragEnding& d = GetParam();
    Instance p;
    auto f = std::make_unique<Frame>();
    ASSERT_TRUE(p.open(*f));
    HWND ed = f->editor();
    testsupport::pumpMessages(60);
    p.host.clearRecords();
    mouse(ed, WM_MOUSEMOVE, d.x, d.y, 0);
    mouse(ed, WM_LBUTTONDOWN, d.x, d.y, MK_LBUTTON);
    mouse(ed, WM_MOUSEMOVE, d.x, d.y - 10, MK_LBUTTON);
    testsupport::pumpMessages(30);
    ASSERT_EQ(GetCapture(), ed);
    switch (d.how) {
    case 0: p.close(); break;
    case 1:
        f.reset();
        EXPECT_FALSE(IsWindow(ed));
        break;
    case 2: SetCapture(f->hwnd); break;
    case 3: mouse(ed, WM_MOUSEMOVE, d.x, d.y - 12, 0); break;
    }
    testsupport::pumpMessages(30);
    auto ends = [&] {
        const auto edits = p.host.edits();
        return std::count_if(edits.begin(), edits.end(),
                             [](const vsthost::EditReport& e) { return e.kind == vsthost::EditReport::end; });
    };
    ASSERT_FALSE(p.host.edits().empty());
    EXPECT_EQ(p.host.edits().back().kind, vsthost::EditReport::end);
    EXPECT_EQ(p.host.edits().back().index, d.param);
    EXPECT_EQ(ends(), 1);

    // The host closes what is left, opens the editor again, and the pointer wanders over it.
    if (d.how == 1)
        f = std::make_unique<Frame>();
    if (d.how == 2)
        ReleaseCapture();
    p.close();
    ASSERT_TRUE(p.open(*f));
    ed = f->editor();
    testsupport::pumpMessages(30);
    const size_t heard = p.host.edits().size();
    const float value = p.host.getParameter(d.param);
    for (int dy : {-40, 40, -60}) {
        mouse(ed, WM_MOUSEMOVE, d.x, d.y + dy, 0);
        testsupport::pumpMessages(16);
    }
    EXPECT_EQ(p.host.edits().size(), heard);
    EXPECT_EQ(p.host.getParameter(d.param), value);
    EXPECT_EQ(ends(), 1);
    p.close();
}

INSTANTIATE_TEST_SUITE_P(Endings, EditorVSTDrag,
                         ::testing::Values(DragEnding{"slider1_effEditClose", 91, 200, kestrune::paramLeadGain, 0},
                                           DragEnding{"knob11_frameDestroyed", 575, 351, 5, 1},
                                           DragEnding{"slider1_captureTaken", 91, 200, kestrune::paramLeadGain, 2},
                                           DragEnding{"knob11_bareMove", 575, 351, 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer, moved as a user's mouse moves it, rests on a control and then leaves the editor
// for the desktop in one move: once settled, the editor shows what it shows reopened with the
// pointer away. One instance and frame for the three controls: Wine takes a while for each.
TEST(EditorVST, NoControlStaysLitOnceThePointerLeaves)
{
    struct Hover
    {
        const char* name;
        int x, y; // the control's centre in the editor
    };
    const Hover controls[] = {{"slider1", 91, 174}, {"puzzle", 90, 375}, {"logo", 78, 40}};
    Instance p;
    Frame f;
    const POINT away{900, 300}; // right of the frame
    testsupport::movePointer(away.x, away.y);
    ASSERT_TRUE(p.open(f));
    testsupport::pumpMessages(100);
    for (const Hover& h : controls) {
        SCOPED_TRACE(h.name);
        HWND ed = f.editor();
        POINT at{h.x, h.y};
        ClientToScreen(ed, &at);
        testsupport::movePointer(at.x, at.y);
        testsupport::pumpMessages(400); // the logo's glow eases up in about 0.2 s
        const std::vector<uint32_t> hovered = testsupport::grabClient(ed, 666, 412);
        testsupport::movePointer(away.x, away.y);
        testsupport::pumpMessages(400);
        const std::vector<uint32_t> left = testsupport::grabClient(ed, 666, 412);

        p.close();
        ASSERT_TRUE(p.open(f));
        ed = f.editor();
        testsupport::pumpMessages(400);
        const std::vector<uint32_t> reopened = testsupport::grabClient(ed, 666, 412);
        auto differing = [&](const std::vector<uint32_t>& a) {
            size_t n = 0;
            for (size_t i = 0; i < a.size(); ++i)
                n += a[i] != reopened[i];
            return n;
        };
        EXPECT_GT(differing(hovered), 0u) << "the hover shows";
        EXPECT_EQ(differing(left), 0u);
    }
    p.close();
}

// The host's frame, of a class of its own, writes down the keys that reach it.
std::vector<WPARAM> frameKeysDown, frameKeysUp;

LRESULT CALLBACK keyFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN)
        frameKeysDown.push_back(wParam);
    if (message == WM_KEYUP)
        frameKeysUp.push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// No control of the editor uses a key, so each one goes on to the host: Space starts the
// host's transport even while the editor has the focus.
TEST(EditorVST, KeysTheEditorDoesNotUseReachTheHostFrame)
{
    Instance p;
    const HWND frame = testsupport::makeHostFrame(L"kestrune_key_frame", 700, 450, keyFrameProc);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(p.host.dispatch(effEditOpen, 0, 0, frame), 1);
    const HWND ed = GetWindow(frame, GW_CHILD);
    ASSERT_NE(ed, nullptr);
    testsupport::pumpMessages(60);
    // A click on slider 1 focuses the editor, and the slider in it.
    mouse(ed, WM_MOUSEMOVE, 91, 200, 0);
    mouse(ed, WM_LBUTTONDOWN, 91, 200, MK_LBUTTON);
    mouse(ed, WM_LBUTTONUP, 91, 200, 0);
    ASSERT_EQ(GetFocus(), ed);
    std::vector<WPARAM> keys{VK_SPACE, VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'A', '5'};
    for (WPARAM k = VK_NUMPAD0; k <= VK_NUMPAD9; ++k)
        keys.push_back(k);
    frameKeysDown.clear();
    frameKeysUp.clear();
    for (WPARAM k : keys) {
        SendMessageW(GetFocus(), WM_KEYDOWN, k, 1);
        SendMessageW(GetFocus(), WM_KEYUP, k, LPARAM(0xC0000001u));
    }
    EXPECT_EQ(frameKeysDown, keys);
    EXPECT_EQ(frameKeysUp, keys);
    p.close();
    DestroyWindow(frame);
}

} // namespace
