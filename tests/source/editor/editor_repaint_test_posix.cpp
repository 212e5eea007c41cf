// The editor's screen after any sequence of steps equals a full repaint of the same state,
// pixel for pixel: a table of sequences that once left stale pixels, and a seeded random
// walk over every control, the value bubbles, host threads, programs and the display.

#include "editor_widgets.h"
#include "headless_editor.h"
#include "host_doubles.h"
#include "source/bowgame.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/client/preset.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

using editortest::NullHost;

enum class Signal { silence, speech, fullScale };

struct Rig : editortest::HeadlessEditor<NullHost>
{
    int blocks = 0;
    int checks = 0;

    // n timer ticks, each stepMs after the one before: a host's timer rarely keeps its period.
    void tickEvery(int n, uint32_t stepMs)
    {
        for (int i = 0; i < n; ++i)
            window().tick(now += stepMs);
    }
    // The steps of pattern in turn, for ms milliseconds.
    void tickFor(uint32_t ms, const std::vector<uint32_t>& pattern)
    {
        for (uint32_t t = 0, i = 0; t < ms; ++i) {
            const uint32_t step = pattern[i % pattern.size()];
            tickEvery(1, step);
            t += step;
        }
    }

    void drag(const UIElement& e, int dy, int steps, MouseState held = {}, uint32_t stepMs = 15)
    {
        const int x = (e.position.min.x() + e.position.max.x()) / 2;
        const int y = (e.position.min.y() + e.position.max.y()) / 2;
        HeadlessWindow& w = window();
        held.leftButtonDown = true;
        w.mouseMove(x, y);
        w.mouseDown(MouseButton::left, false, held);
        for (int i = 1; i <= steps; ++i) {
            w.mouseMove(x, y + dy * i / steps, held);
            tickEvery(1, stepMs);
        }
        w.mouseUp(MouseButton::left, held);
    }
    void doubleClick(const UIElement& e)
    {
        const int x = (e.position.min.x() + e.position.max.x()) / 2;
        const int y = (e.position.min.y() + e.position.max.y()) / 2;
        window().mouseMove(x, y);
        window().mouseDown(MouseButton::left);
        window().mouseUp(MouseButton::left);
        window().mouseDown(MouseButton::left, true);
        window().mouseUp(MouseButton::left);
    }
    void clickCell(int column, int row, MouseButton button = MouseButton::left)
    {
        const box2i& p = gui->bowGame->position;
        window().mouseMove(p.min.x() + gui->bowGame->gridOffsetX() + column * 15 + 7,
                           p.min.y() + gui->bowGame->gridOffsetY() + row * 15 + 7);
        window().mouseDown(button);
        window().mouseUp(button);
    }
    // One block of 295 display samples, pushed from an audio thread; the next tick paints it.
    void push(Signal s)
    {
        std::vector<float> block(295);
        const int k = blocks++;
        for (size_t i = 0; i < block.size(); ++i) {
            const double t = double(k * 295 + int(i));
            switch (s) {
            case Signal::silence: block[i] = 0.0f; break;
            case Signal::speech:
                // Voiced: a few harmonics under a syllable envelope.
                block[i] = float((0.5 * std::sin(t * 0.11) + 0.25 * std::sin(t * 0.23 + 1.0) +
                                  0.1 * std::sin(t * 0.61)) *
                                 (0.3 + 0.7 * std::fabs(std::sin(t * 0.004))));
                break;
            case Signal::fullScale: block[i] = (k + int(i) / 9) % 2 ? 1.0f : -1.0f; break;
            }
        }
        std::thread audio([&] { gui->client.waveformFeed().pushSamples(block); });
        audio.join();
        tick();
    }
    // The host sets parameters (and maybe a program) from a thread of its own.
    void hostThread(const std::function<void()>& f)
    {
        std::thread t(f);
        t.join();
        tick();
    }
    // Speech on the display, a change of what lighting reads, the whole editor marked dirty,
    // and more speech.
    void changeLighting(const std::function<void()>& change)
    {
        for (int i = 0; i < 10; ++i)
            push(Signal::speech);
        change();
        gui->setDirty();
        tick();
        for (int i = 0; i < 10; ++i)
            push(Signal::speech);
    }
    // Once everything has come to rest, at steps of pattern, the screen equals that of the
    // same editor closed and opened again, whose first tick comes long after the last.
    void expectSettledScreenIsReopened(const std::string& where, const std::vector<uint32_t>& pattern)
    {
        ++checks;
        window().mouseMove(300, 40); // over the background: the reopened editor has nothing under the pointer
        tickFor(4000, pattern);
        const ivra::Image<ivra::RGBA> settled = window().screen();
        gui->closeUI();
        gui->openUI(nullptr, DAW(0));
        tickFor(4000, {15});
        const ivra::Image<ivra::RGBA>& reopened = window().screen();
        int differing = 0, most = 0;
        box2i where_;
        for (int y = 0; y < settled.height(); ++y)
            for (int x = 0; x < settled.width(); ++x) {
                const ivra::RGBA a = settled.pixel(x, y), b = reopened.pixel(x, y);
                if (a == b)
                    continue;
                most = std::max({most, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                where_ = differing ? where_.unionWith(box2i(x, y, x + 1, y + 1)) : box2i(x, y, x + 1, y + 1);
                ++differing;
            }
        EXPECT_EQ(differing, 0) << where << ": by up to " << most << " within (" << where_.min.x() << ","
                                << where_.min.y() << ")-(" << where_.max.x() << "," << where_.max.y() << ")";
    }
    // Paints what is pending, then the whole editor into an image of its own, and compares.
    void expectScreenIsFullRepaint(const std::string& where)
    {
        ++checks;
        for (int i = 0; i < 3 && gui->isUIDirty(); ++i)
            tick();
        ASSERT_FALSE(gui->isUIDirty()) << where;
        const ivra::Image<ivra::RGBA> shown = window().screen(); // a copy: the repaint below must not touch it
        // As a newly opened window gets it: blank layers and pyramids, everything drawn.
        ivra::Image<ivra::RGBA> full(KestruneGUI::kWidth, KestruneGUI::kHeight);
        gui->windowListener().onResized(KestruneGUI::kWidth, KestruneGUI::kHeight);
        gui->setDirty();
        gui->recomputeDirtyAreas();
        gui->windowListener().onDraw(full.toRef(), WindowPixelFormat::BGRA);
        int differing = 0;
        box2i where_;
        std::ostringstream first;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const ivra::RGBA a = shown.pixel(x, y), b = full.pixel(x, y);
                if (a == b)
                    continue;
                if (differing < 4)
                    first << " (" << x << "," << y << ") shown " << int(a.b) << "," << int(a.g) << "," << int(a.r)
                          << " full " << int(b.b) << "," << int(b.g) << "," << int(b.r) << ";";
                where_ = differing ? where_.unionWith(box2i(x, y, x + 1, y + 1)) : box2i(x, y, x + 1, y + 1);
                ++differing;
            }
        EXPECT_EQ(differing, 0) << where << ": within (" << where_.min.x() << "," << where_.min.y() << ")-("
                                << where_.max.x() << "," << where_.max.y() << "), RGB" << first.str();
        // The window's own pixels go on from the full repaint, as the layers do.
        ivra::ImageRef<ivra::RGBA> back = window().backBuffer();
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                back.pixel(x, y) = full.pixel(x, y);
    }
};

struct Sequence
{
    const char* name;
    std::function<void(Rig&)> steps;
};

// The click pattern that turns the fully lit board dark.
constexpr int kDarkening[10][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}};

const Sequence kSequences[] = {
    {"the Low Cut bubble fades out over its knob",
     [](Rig& r) {
         r.drag(editortest::knobFor(*r.gui, kestrune::paramLowCut), -30, 6);
         r.tick(120);
     }},
    {"the Dry/Wet bubble fades out over its knob",
     [](Rig& r) {
         r.drag(editortest::knobFor(*r.gui, kestrune::paramDryWet), 25, 5);
         r.tick(120);
     }},
    {"the Low Cut bubble is caught half open",
     [](Rig& r) {
         r.drag(editortest::knobFor(*r.gui, kestrune::paramLowCut), 20, 3);
         r.tick(60);
     }},
    {"200 frames of speech",
     [](Rig& r) {
         for (int i = 0; i < 200; ++i)
             r.push(Signal::speech);
     }},
    {"speech, full scale, then silence",
     [](Rig& r) {
         for (int i = 0; i < 30; ++i)
             r.push(Signal::speech);
         for (int i = 0; i < 10; ++i)
             r.push(Signal::fullScale);
         r.push(Signal::silence);
         r.push(Signal::silence);
     }},
    {"the display zoomed while the trace moves",
     [](Rig& r) {
         for (int i = 0; i < 5; ++i)
             r.push(Signal::speech);
         r.drag(*r.gui->waveform, -50, 5);
         for (int i = 0; i < 10; ++i)
             r.push(Signal::fullScale);
         r.doubleClick(*r.gui->waveform);
         r.push(Signal::speech);
     }},
    {"a slider dragged while the display moves",
     [](Rig& r) {
         const box2i slider = editortest::sliderFor(*r.gui, kestrune::paramLeadGain).position;
         const int x = (slider.min.x() + slider.max.x()) / 2, y0 = slider.min.y() + 80;
         HeadlessWindow& w = r.window();
         const MouseState held{.leftButtonDown = true};
         w.mouseMove(x, y0);
         w.mouseDown(MouseButton::left, false, held);
         for (int i = 0; i < 40; ++i) {
             w.mouseMove(x, y0 - i * 2, held);
             r.push(Signal::speech);
         }
         w.mouseUp(MouseButton::left);
         r.tick(100);
     }},
    {"the board played dark, hovered and left",
     [](Rig& r) {
         for (const auto& c : kDarkening)
             r.clickCell(c[0], c[1]);
         ASSERT_TRUE(r.gui->bowGame->allOff());
         r.window().mouseMove(300, 390);
         r.tick();
     }},
    {"the board half played, then lit again",
     [](Rig& r) {
         r.clickCell(0, 0);
         r.clickCell(3, 1);
         r.clickCell(5, 2, MouseButton::right);
         r.clickCell(2, 2);
         r.window().mouseMove(10, 10);
     }},
    {"the placebo switch toggled twice",
     [](Rig& r) {
         r.drag(*r.gui->placeboSwitch, 0, 1);
         r.tick(30);
         r.drag(*r.gui->placeboSwitch, 0, 1);
         r.tick(30);
     }},
    {"every slider fine-dragged and reset",
     [](Rig& r) {
         MouseState fine;
         fine.ctrlPressed = true;
         for (TormelSlider* s : r.gui->sliders) {
             r.drag(*s, -20, 4, fine);
             r.doubleClick(*s);
         }
         r.tick(90);
     }},
    {"host automation from another thread while a bubble is open",
     [](Rig& r) {
         r.drag(editortest::sliderFor(*r.gui, kestrune::paramSecondSubOctave), -15, 3);
         r.hostThread([&] {
             for (int p = 0; p < 9; ++p)
                 r.client->setParameterFromHost(p, float(p) / 9.0f);
         });
         r.tick(20);
     }},
    {"program changes while bubbles fade",
     [](Rig& r) {
         r.drag(editortest::knobFor(*r.gui, kestrune::paramLowCut), -10, 2);
         const int n = r.client->presetBank().numPresets();
         for (int k = 0; k < n; ++k)
             r.hostThread([&] { r.client->presetBank().loadPresetFromHost(k % n); });
         r.tick(40);
     }},
    // What lighting reads besides the layers changes after the first paint: the whole editor
    // is drawn again, and the waveform's glow after it is lit from colours of the new light.
    {"the lights change under a moving waveform",
     [](Rig& r) {
         r.changeLighting([&] {
             PBRCompositor& c = r.gui->compositor();
             c.settings.light1Color = nxm::vec3f{{0.4f, 0.1f, 0.1f}};
             c.settings.light2Color = nxm::vec3f{{0.1f, 0.5f, 0.2f}};
             c.settings.light3Dir = nxm::vec3f{{0.0f, 0.0f, 1.0f}};
         });
     }},
    {"the sky box changes under a moving waveform",
     [](Rig& r) {
         r.changeLighting([&] {
             ivra::Image<ivra::RGBA> sky(256, 128);
             for (int y = 0; y < sky.height(); ++y)
                 for (int x = 0; x < sky.width(); ++x)
                     sky.pixel(x, y) = ivra::RGBA{uint8_t(x), uint8_t(255 - 2 * y), uint8_t(x ^ y), 255};
             r.gui->uiContext().setSkybox(std::move(sky));
         });
     }},
    {"the colour correction and the ambient light change under a moving waveform",
     [](Rig& r) {
         r.changeLighting([&] {
             r.gui->compositor().setColorCorrection(0.05f, 1.1f, 0.9f);
             r.gui->compositor().settings.ambientLight = 0.3f;
         });
     }},
};

class EditorRepaint : public ::testing::TestWithParam<size_t>
{
};

TEST_P(EditorRepaint, ScreenEqualsAFullRepaint)
{
    const Sequence& s = kSequences[GetParam()];
    Rig r;
    s.steps(r);
    r.expectScreenIsFullRepaint(s.name);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EditorRepaint, ::testing::Range<size_t>(0, std::size(kSequences)),
                         [](const auto& info) { return "sequence" + std::to_string(info.param); });

// What comes to rest after an animated glow does not depend on the steps the host's timer
// took to get there: the screen then equals the reopened editor's, at any timing.
struct Settling
{
    const char* name;
    std::function<void(Rig&, uint32_t stepMs)> steps;
};

const Settling kSettlings[] = {
    {"the switch clicked on", [](Rig& r, uint32_t ms) { r.drag(*r.gui->placeboSwitch, 0, 1, {}, ms); }},
    {"the switch clicked on and off",
     [](Rig& r, uint32_t ms) {
         r.drag(*r.gui->placeboSwitch, 0, 1, {}, ms);
         r.tickFor(2000, {ms});
         r.drag(*r.gui->placeboSwitch, 0, 1, {}, ms);
     }},
    {"knob 11 dragged", [](Rig& r, uint32_t ms) { r.drag(*r.gui->knobs[0], -30, 6, {}, ms); }},
    {"knob 12 dragged", [](Rig& r, uint32_t ms) { r.drag(*r.gui->knobs[1], 20, 4, {}, ms); }},
    {"the Lead slider dragged",
     [](Rig& r, uint32_t ms) { r.drag(editortest::sliderFor(*r.gui, kestrune::paramLeadGain), -20, 4, {}, ms); }},
    {"the logo hovered", [](Rig& r, uint32_t ms) {
         r.window().mouseMove(70, 40);
         r.tickFor(1000, {ms});
     }},
};

// Timer steps in milliseconds: the period, faster and slower ones, and the uneven steps of a
// host whose idle calls hold the timer back.
const std::vector<uint32_t> kTimings[] = {{15}, {1}, {4}, {16, 31, 2}, {1, 1, 29}};

class EditorSettles : public ::testing::TestWithParam<std::tuple<size_t, size_t>>
{
};

TEST_P(EditorSettles, SettledScreenEqualsTheReopenedEditor)
{
    const Settling& s = kSettlings[std::get<0>(GetParam())];
    const std::vector<uint32_t>& timing = kTimings[std::get<1>(GetParam())];
    Rig r;
    r.tickFor(4000, {15}); // the first paints, the switch's first slide
    s.steps(r, timing[0]);
    std::string steps;
    for (uint32_t ms : timing)
        steps += " " + std::to_string(ms);
    r.expectSettledScreenIsReopened(std::string(s.name) + ", steps of" + steps + " ms", timing);
}

INSTANTIATE_TEST_SUITE_P(Timings, EditorSettles,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kSettlings)),
                                            ::testing::Range<size_t>(0, std::size(kTimings))),
                         [](const auto& info) {
                             return "case" + std::to_string(std::get<0>(info.param)) + "_timing" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A few hundred random steps from each seed; the screen is compared now and then, so that a
// fault that takes several steps to show is not wiped by an early full repaint.
class EditorRepaintWalk : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(EditorRepaintWalk, SeededRandomSteps)
{
    SCOPED_TRACE("seed " + std::to_string(GetParam()));
    Rig r;
    std::mt19937 g(GetParam());
    auto pick = [&](int n) { return int(g() % uint32_t(n)); };
    std::vector<UIElement*> controls;
    for (TormelSlider* s : r.gui->sliders)
        controls.push_back(s);
    for (UIKnob* k : r.gui->knobs)
        controls.push_back(k);
    controls.push_back(r.gui->placeboSwitch);
    controls.push_back(r.gui->waveform);
    std::string trail;
    for (int step = 0; step < 300; ++step) {
        const int kind = pick(10);
        trail += char('0' + kind);
        switch (kind) {
        case 0: r.tickEvery(1 + pick(40), uint32_t(1 + pick(40))); break;
        case 1: r.window().mouseMove(pick(KestruneGUI::kWidth), pick(KestruneGUI::kHeight)); break;
        case 2: {
            MouseState held;
            held.ctrlPressed = pick(3) == 0;
            r.drag(*controls[size_t(pick(int(controls.size())))], pick(81) - 40, 1 + pick(5), held,
                   uint32_t(1 + pick(40)));
            break;
        }
        case 3: r.doubleClick(*controls[size_t(pick(int(controls.size())))]); break;
        case 4: r.clickCell(pick(7) - 1, pick(4) - 1, pick(6) == 0 ? MouseButton::right : MouseButton::left); break;
        case 5:
        case 6: r.push(Signal(pick(3))); break;
        case 7: {
            const int p = pick(9);
            const float v = float(pick(1001)) / 1000.0f;
            r.hostThread([&] { r.client->setParameterFromHost(p, v); });
            break;
        }
        case 8: {
            const int k = pick(r.client->presetBank().numPresets());
            r.hostThread([&] { r.client->presetBank().loadPresetFromHost(k); });
            break;
        }
        case 9:
            // An automation that races the window's own ticks.
            {
                std::thread host([&] {
                    for (int i = 0; i < 20; ++i)
                        r.client->setParameterFromHost(5 + i % 2, float(i) / 20.0f);
                });
                r.tick(3);
                host.join();
                r.tick();
            }
            break;
        }
        if (pick(8) == 0 || step == 299) {
            r.expectScreenIsFullRepaint("step " + std::to_string(step) + " after " + trail);
            if (HasFailure())
                return;
        }
    }
    const std::vector<uint32_t> timing{uint32_t(1 + pick(20)), uint32_t(1 + pick(40))};
    r.expectSettledScreenIsReopened("at rest after " + trail, timing);
    EXPECT_GT(r.checks, 20);
}

std::vector<uint32_t> walkSeeds()
{
    std::vector<uint32_t> seeds{20261216u};
    for (uint32_t s = 1; s <= 40; ++s)
        seeds.push_back(s);
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditorRepaintWalk, ::testing::ValuesIn(walkSeeds()),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

// The idle editor's ticks paint nothing, yet each thing that wakes it from another thread
// (a block from the audio thread, a parameter from the host) is on the screen after the
// next tick.
TEST(EditorIdle, TicksPaintNothingUntilAnotherThreadWakesThem)
{
    Rig rig;
    rig.tick(300); // the first paints and the bubbles' settling
    HeadlessWindow& w = rig.window();
    const int settled = w.paintCount();
    rig.tick(20);
    EXPECT_EQ(w.paintCount(), settled) << "an idle editor paints";

    rig.push(Signal::speech);
    EXPECT_EQ(w.paintCount(), settled + 1) << "the block waits beyond its tick";
    EXPECT_FALSE(w.lastPaintedArea().intersection(rig.gui->waveform->position).empty());
    rig.tick(20);
    EXPECT_EQ(w.paintCount(), settled + 1);

    rig.hostThread([&] { rig.client->setParameterFromHost(3, 0.9f); });
    EXPECT_EQ(w.paintCount(), settled + 2) << "the host's change waits beyond its tick";
}

} // namespace
