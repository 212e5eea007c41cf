// The editor in the native build's headless window: a drag on a slider edits its
// parameter with the host told, closing and reopening keeps the widgets' state and
// repaints everything, and the picture shows the lit artwork.

#include "editor_widgets.h"
#include "headless_editor.h"
#include "host_doubles.h"
#include "source/bowgame.h"
#include "source/controls.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/client/preset.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using namespace vexal;

constexpr MouseState kLeftHeld{.leftButtonDown = true};


const nxm::box2i kWholeWindow(0, 0, KestruneGUI::kWidth, KestruneGUI::kHeight);

using OpenEditor = editortest::HeadlessEditor<editortest::Recorder>;

TEST(EditorWindow, FirstPaintCoversTheWindow)
{
    OpenEditor e; // painted once
    EXPECT_EQ(e.window().lastPaintedArea(), kWholeWindow);
    // The lit panel is neither black nor saturated.
    const ivra::RGBA p = e.window().screen().pixel(320, 240);
    EXPECT_GT(int(p.r) + p.g + p.b, 60);
    EXPECT_LT(int(p.r) + p.g + p.b, 600);
}

TEST(EditorWindow, DraggingSliderOneEditsLeadGainAndTellsTheHost)
{
    OpenEditor e;
    e.tick();
    Parameter& lead = e.client->param(kestrune::paramLeadGain);
    const double before = lead.getNormalized();
    const nxm::box2i slider = editortest::sliderFor(*e.gui, kestrune::paramLeadGain).position;
    const int x = (slider.min.x() + slider.max.x()) / 2, y0 = slider.min.y() + 80;
    HeadlessWindow& w = e.window();
    w.mouseMove(x, y0);
    w.mouseDown(MouseButton::left, false, kLeftHeld);
    for (int y = y0 - 5; y >= y0 - 50; y -= 5) {
        w.mouseMove(x, y, kLeftHeld);
        e.tick();
    }
    w.mouseUp(MouseButton::left);
    e.tick();
    EXPECT_GT(lead.getNormalized(), before + 0.1);
    ASSERT_GE(e.host.calls.size(), 3u);
    EXPECT_EQ(e.host.calls.front(), "begin 0");
    EXPECT_EQ(e.host.calls[1], "automate 0");
    EXPECT_EQ(e.host.calls.back(), "end 0");
    for (size_t i = 1; i + 1 < e.host.calls.size(); ++i)
        EXPECT_EQ(e.host.calls[i], "automate 0");
    // The value bubble next to the slider came up with the value.
    const UIParamHint& bubble = editortest::hintFor(*e.gui, kestrune::paramLeadGain);
    EXPECT_GT(bubble.visibility(), 0.0f);
    EXPECT_FALSE(bubble.text().empty());
}

TEST(EditorWindow, ReopeningKeepsStateAndRepaintsEverything)
{
    OpenEditor e;
    e.tick();
    // A left click in the middle of the puzzle toggles five cells; a double click on the
    // display keeps its zoom at 0.5, a drag moves it.
    HeadlessWindow& w = e.window();
    const kestrune::BowGame& game = *e.gui->bowGame;
    w.mouseMove(game.position.min.x() + game.gridOffsetX() + 15 * 2 + 5,
                game.position.min.y() + game.gridOffsetY() + 15 + 5);
    w.mouseDown(MouseButton::left);
    w.mouseUp(MouseButton::left);
    const nxm::box2i display = e.gui->waveform->position;
    w.mouseMove(display.min.x() + 136, display.min.y() + 101);
    w.mouseDown(MouseButton::left, false, kLeftHeld);
    w.mouseMove(display.min.x() + 136, display.min.y() + 71, kLeftHeld);
    w.mouseUp(MouseButton::left);
    e.tick();
    ASSERT_FALSE(e.gui->bowGame->allOn());
    const float zoom = e.gui->waveform->zoom;
    ASSERT_NE(zoom, 0.5f);

    e.gui->closeUI();
    EXPECT_EQ(e.gui->window(), nullptr);
    // The host changes a parameter while the window is closed.
    e.client->param(kestrune::paramOutputLevel).setNormalized(0.9);
    e.open();
    e.tick();
    EXPECT_EQ(e.window().lastPaintedArea(), kWholeWindow);
    EXPECT_FALSE(e.gui->bowGame->allOn());
    EXPECT_EQ(e.gui->waveform->zoom, zoom);
    EXPECT_EQ(e.gui->children.size(), size_t(kestrune::editorChildCount()));
}

TEST(EditorWindow, ClosingTheClientWithTheWindowOpen)
{
    auto client = makeClient<KestruneClient>();
    auto* gui = static_cast<KestruneGUI*>(client->ensureGraphics());
    HeadlessWindows windows;
    gui->setWindowFactory(windows.factory());
    gui->openUI(nullptr, DAW(0));
    windows.last().tick(15);
    client.reset(); // window, editor, then parameters, with no listener left behind
}

// 0.2 s of NaN at the start of playback reaches the display; after reopening the window, a
// suspend and resume and a program change, a finite signal is shown again within one block.
TEST(EditorWindow, TheDisplayLeavesANaNStartThroughReopenAndResume)
{
    OpenEditor e;
    e.client->reset(44100, 512, 1, 1);
    e.tick();
    std::vector<float> output; // every processed sample since the last clear
    auto process = [&](int frames, float value) {
        std::vector<float> in(512, value), out(512);
        for (int done = 0; done < frames; done += 512) {
            const float* ins[1] = {in.data()};
            float* outs[1] = {out.data()};
            e.client->processAudio(ins, outs, 512);
            output.insert(output.end(), out.begin(), out.end());
        }
    };
    auto shown = [&] {
        e.gui->waveform->snapshotSamples();
        return std::vector<float>(e.gui->waveform->drawSamples().begin(), e.gui->waveform->drawSamples().end());
    };
    process(8 * 512, std::numeric_limits<float>::quiet_NaN()); // 0.2 s: one block and more
    e.tick();
    const std::vector<float> start = shown();
    ASSERT_EQ(start.size(), 295u);
    ASSERT_TRUE(std::isnan(start[0]));

    e.gui->closeUI();
    e.open();
    e.tick();
    e.client->reset(44100, 512, 1, 1); // suspend and resume
    e.client->presetBank().loadPresetFromHost(2);
    output.clear();
    // One block: 295 of the 320 decimated samples of five calls (every 8th, counted on
    // across the resume from a multiple of 8).
    process(5 * 512, 0.25f);
    e.tick();
    const std::vector<float> now = shown();
    ASSERT_EQ(now.size(), 295u);
    for (size_t k = 0; k < 295; ++k) {
        ASSERT_TRUE(std::isfinite(now[k])) << k;
        ASSERT_EQ(now[k], output[k * 8]) << k;
    }
}

// Once everything has settled, an open editor's ticks walk no element, and the display
// still takes what the audio thread processes at the next tick.
TEST(EditorWindow, AnIdleEditorWalksNothingAndTheDisplayStillFollowsTheAudio)
{
    OpenEditor e;
    e.client->reset(44100, 512, 1, 1);
    e.tick(100); // 1.5 s: the first paint, and any bubble closed
    EXPECT_FALSE(e.gui->uiContext().takeAnimationRequest()) << "something keeps asking for ticks";
    const int paints = e.window().paintCount();
    e.tick(10);
    EXPECT_EQ(e.window().paintCount(), paints);

    std::vector<float> output;
    std::thread audio([&] {
        std::vector<float> in(512, 0.25f), out(512);
        for (int call = 0; call < 5; ++call) {
            const float* ins[1] = {in.data()};
            float* outs[1] = {out.data()};
            e.client->processAudio(ins, outs, 512);
            output.insert(output.end(), out.begin(), out.end());
        }
    });
    audio.join();
    e.tick();
    const std::span<const float> trace = e.gui->waveform->trace();
    ASSERT_EQ(trace.size(), 295u);
    for (size_t k = 0; k < 295; ++k)
        ASSERT_EQ(trace[k], output[k * 8]) << k;
    EXPECT_EQ(e.window().paintCount(), paints + 1);
    // The display and as far round it as its glow reaches, not the window.
    const nxm::box2i painted = e.window().lastPaintedArea();
    const nxm::box2i display = e.gui->waveform->position;
    EXPECT_TRUE(painted.containsBox(
        nxm::box2i(display.min.x(), display.min.y() + 45, display.max.x(), display.min.y() + 74)));
    EXPECT_FALSE(painted.containsBox(kWholeWindow));
}

} // namespace

namespace {

// The audio thread processes (feeding the display) and the host automates parameters while
// the window's thread paints and drags a slider; then the window closes with audio running.
TEST(EditorThreads, AudioAndHostThreadsWhileTheEditorPaints)
{
    OpenEditor e;
    e.client->reset(44100, 512, 1, 1);
    e.tick();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> in(512), out(512);
        for (int block = 0; !stop.load(); ++block) {
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = 0.4f * float(std::sin(0.07 * double(block * 512 + int(i))));
            const float* ins[1] = {in.data()};
            float* outs[1] = {out.data()};
            e.client->processAudio(ins, outs, 512);
        }
    });
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i)
            e.client->setParameterFromHost(kestrune::paramDryWet, float(i % 100) / 100.0f);
    });
    const nxm::box2i slider = editortest::sliderFor(*e.gui, kestrune::paramLeadGain).position;
    const int x = (slider.min.x() + slider.max.x()) / 2, y0 = slider.min.y() + 80;
    HeadlessWindow& w = e.window();
    w.mouseMove(x, y0);
    w.mouseDown(MouseButton::left, false, kLeftHeld);
    for (int i = 0; i < 60; ++i) {
        w.mouseMove(x, y0 - (i % 40), kLeftHeld);
        e.tick();
    }
    w.mouseUp(MouseButton::left);
    e.gui->closeUI();
    for (int i = 0; i < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    e.open();
    e.tick(5);
    stop = true;
    audio.join();
    host.join();
    e.tick();
    // The display took the audio's blocks; the host's automation raised no bubble.
    e.gui->waveform->snapshotSamples();
    EXPECT_EQ(e.gui->waveform->drawSamples().size(), 295u);
    EXPECT_EQ(editortest::hintFor(*e.gui, kestrune::paramDryWet).visibility(), 0.0f);
    EXPECT_GT(editortest::hintFor(*e.gui, kestrune::paramLeadGain).visibility(), 0.0f);
}

} // namespace
