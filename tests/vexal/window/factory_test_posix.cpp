/*
 * Checks that createWindow with a null parent gives a HeadlessWindow that has not terminated.
 */
#include "recorder.h"

#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

namespace wintest {
namespace {

TEST(CreateWindow, IsHeadlessWithoutAWindowSystem)
{
    Recorder r;
    auto window = createWindow(nullptr, r, 666, 412);
    // ASSERT, not EXPECT, so a failed cast ends the test before window is dereferenced.
    ASSERT_NE(dynamic_cast<HeadlessWindow*>(window.get()), nullptr);
    EXPECT_FALSE(window->terminated());
}

} // namespace
} // namespace wintest
