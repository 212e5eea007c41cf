// A project reopened while the editor is open: the host restores the bank with effSetChunk
// and the controls on screen move to the restored values, as a reopening would show them.

#include "source/kestrune.h"
#include "support/hostframe.h"
#include "vexal/vst/aeffect.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vexal;

// The window's pixels as the screen shows them.
std::vector<uint32_t> screen(HWND hwnd)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    return testsupport::grabClient(hwnd, r.right - r.left, r.bottom - r.top);
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

TEST(EditorChunk, ARestoredBankMovesTheOpenEditorsControls)
{
    vsthost::Host saved;
    ASSERT_TRUE(saved.load(kestrune::VSTEntryPoint));
    saved.startUp(44100, 512);
    saved.setParameter(kestrune::paramLeadGain, 0.3125f);
    saved.setParameter(kestrune::paramDryWet, 0.40625f);
    saved.setParameter(kestrune::paramLowCut, 0.828125f);
    const std::vector<uint8_t> bank = saved.getChunk(false).bytes;

    vsthost::Host host;
    ASSERT_TRUE(host.load(kestrune::VSTEntryPoint));
    host.startUp(44100, 512);
    const HWND frame = CreateWindowExW(0, L"STATIC", L"host frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 450,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    testsupport::pumpMessages(150);
    const auto before = screen(GetWindow(frame, GW_CHILD));

    ASSERT_EQ(host.setChunk(bank, false), 1);
    testsupport::pumpMessages(150);
    const auto restored = screen(GetWindow(frame, GW_CHILD));
    EXPECT_GT(differing(before, restored), 100u) << "the controls stayed where they were";

    // What a fresh opening draws from the values.
    host.dispatch(effEditClose);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, frame), 1);
    testsupport::pumpMessages(150);
    EXPECT_EQ(differing(restored, screen(GetWindow(frame, GW_CHILD))), 0u);
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    host.dispatch(effEditClose);
    DestroyWindow(frame);
}

} // namespace
