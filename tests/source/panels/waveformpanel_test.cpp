#include "source/waveformpanel.h"

#include "mallochold.h"
#include "source/kestrune.h"
#include "support/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nxm {
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace {

using ivra::RGBA;
using kestrune::WaveformFeed;
using kestrune::WaveformPanel;
using nxm::box2i;
using testsupport::Layers;
using testsupport::pullDirty;
using vexal::MouseButton;
using vexal::MouseState;

constexpr RGBA kTrace{200, 255, 250, 0};
const box2i kPosition(4, 3, 340, 122); // the editor's 336 x 119

// Rows lo to hi of the panel, across its width, in window pixels.
box2i rowsOf(int lo, int hi) { return box2i(kPosition.min.x(), kPosition.min.y() + lo, kPosition.max.x(), kPosition.min.y() + hi); }

// One full-width band of the panel that holds every one of the given rows.
void expectBandHolding(const std::vector<box2i>& rects, std::initializer_list<box2i> rows)
{
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].min.x(), kPosition.min.x());
    EXPECT_EQ(rects[0].max.x(), kPosition.max.x());
    EXPECT_TRUE(kPosition.containsBox(rects[0]));
    for (const box2i& r : rows)
        EXPECT_TRUE(rects[0].containsBox(r));
}

std::vector<float> block295(float base)
{
    std::vector<float> b(295);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = base + 0.001f * float(i % 7);
    return b;
}

class Waveform : public ::testing::Test
{
protected:
    Waveform()
    {
        panel.position = kPosition;
        pullDirty(ctx);
    }

    // The window thread's timer tick, which takes what the audio side left.
    void tick() { panel.animate(0.015, time += 0.015); }

    // A block from the audio side, and the tick after it.
    void push(std::span<const float> block)
    {
        feed.pushSamples(block);
        tick();
    }

    std::vector<float> stored()
    {
        panel.snapshotSamples();
        return {panel.drawSamples().begin(), panel.drawSamples().end()};
    }

    vexal::UIContext ctx;
    WaveformFeed feed;
    WaveformPanel panel{ctx, feed};
    double time = 0;
};

TEST_F(Waveform, StartsWithSixteenZeros)
{
    EXPECT_EQ(stored(), std::vector<float>(16, 0.0f));
    EXPECT_EQ(panel.zoom, 0.5f);
}

TEST_F(Waveform, TheFirstRealBlockAlwaysCounts)
{
    const std::vector<float> zeros(295, 0.0f); // equal to the stored values as far as they go
    push(zeros);
    // A flat line on row 60 of 119 and its glow, seven rows either side.
    EXPECT_EQ(pullDirty(ctx), std::vector<box2i>{rowsOf(53, 68)});
    EXPECT_EQ(stored(), zeros);
}

struct PushCase
{
    const char* name;
    std::function<void(std::vector<float>& stored, std::vector<float>& pushed)> edit;
    bool dirty;
};

class WaveformPush : public Waveform, public ::testing::WithParamInterface<PushCase>
{
};

TEST_P(WaveformPush, ReplacesOnlyABlockThatMoved)
{
    std::vector<float> first = block295(0.25f), second = first;
    GetParam().edit(first, second);
    push(first);
    pullDirty(ctx);

    push(second);
    EXPECT_EQ(pullDirty(ctx).size(), GetParam().dirty ? 1u : 0u);
    const std::vector<float> expected = GetParam().dirty ? second : first;
    const std::vector<float> now = stored();
    ASSERT_EQ(now.size(), expected.size());
    for (size_t i = 0; i < now.size(); ++i)
        ASSERT_TRUE(now[i] == expected[i] || (std::isnan(now[i]) && std::isnan(expected[i]))) << i;
}

const PushCase kPushCases[] = {
    {"Identical", [](auto&, auto&) {}, false},
    {"AllWithin1e5", [](auto&, auto& p) { for (float& v : p) v += 0.5e-5f; }, false},
    // Replaced whole: the samples that moved less than 1e-5 come along.
    {"OneSampleBy2e5", [](auto&, auto& p) { for (float& v : p) v += 0.5e-5f; p[200] += 2e-5f; }, true},
    {"LastSampleBy2e5", [](auto&, auto& p) { p.back() -= 2e-5f; }, true},
    {"NaNPushed", [](auto&, auto& p) { p[3] = std::numeric_limits<float>::quiet_NaN(); }, false},
    // A finite value where a NaN is kept counts: the display must not stay on the NaN.
    {"NaNStored", [](auto& s, auto&) { s[3] = std::numeric_limits<float>::quiet_NaN(); }, true},
    {"NaNStoredAndPushed", [](auto& s, auto& p) { s[3] = p[3] = std::nanf(""); }, false},
    {"NaNThenAChange", [](auto&, auto& p) { p[3] = std::nanf(""); p[4] += 1.0f; }, true},
    {"Shorter", [](auto&, auto& p) { p.pop_back(); }, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, WaveformPush, ::testing::ValuesIn(kPushCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Waveform, APushThatCannotGetMemoryKeepsTheOldBlock)
{
    const std::vector<float> first = block295(0.1f);
    push(first);
    pullDirty(ctx);
    // A length whose size in bytes is past what any allocation can give; nothing is read.
    const size_t huge = std::numeric_limits<size_t>::max() / sizeof(float);
    push(std::span<const float>(first.data(), huge));
    EXPECT_TRUE(pullDirty(ctx).empty());
    EXPECT_EQ(stored(), first);
    // The next block of the old length is compared as usual.
    push(first);
    EXPECT_TRUE(pullDirty(ctx).empty());
    push(block295(0.2f));
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
}

// The glow's strength at a column of the flat zero trace (row 60 of 119, centre column 168).
int flatK(int x)
{
    int k = 256 - std::abs(x - 168) - std::abs(60 - 59);
    if (x < 8)
        k = (k * x) >> 3;
    if (x >= 336 - 8)
        k = ((336 - x) * k) >> 3;
    return k;
}

TEST_F(Waveform, ZerosDrawAFlatTraceWithItsGlowOnRow60)
{
    Layers layers(344, 125);
    layers.render(panel);
    auto px = [&](int x, int y) { return layers.diffuse.pixel(kPosition.min.x() + x, kPosition.min.y() + y); };

    // Only the diffuse layer is touched, and only inside the panel.
    for (int y = 0; y < 125; ++y)
        for (int x = 0; x < 344; ++x) {
            ASSERT_EQ(layers.depth.pixel(x, y), Layers::kDepthMark);
            ASSERT_EQ(layers.material.pixel(x, y), Layers::kMaterialMark);
            if (!kPosition.contains({{x, y}})) {
                ASSERT_EQ(layers.diffuse.pixel(x, y), Layers::kDiffuseMark) << x << "," << y;
            }
        }
    for (int x = 0; x < 336; ++x) {
        // Rows 53 to 67 take the glow; the line at y = 59.5 adds to rows 59 and 60 only.
        for (int y = 0; y < 119; ++y) {
            const bool glow = x > 0 && y >= 53 && y <= 67;
            const bool line = x == 0 && (y == 59 || y == 60);
            if (!glow && !line) {
                ASSERT_EQ(px(x, y), Layers::kDiffuseMark) << x << "," << y;
            }
        }
        if (x == 0)
            continue;
        const int kernel[] = {1, 2, 4, 8, 16, 32, 64, 128, 64, 32, 16, 8, 4, 2, 1};
        for (int y : {53, 55, 58, 61, 62, 64, 67}) {
            const uint8_t a = uint8_t((kernel[y - 53] * flatK(x)) >> 8);
            ASSERT_EQ(px(x, y), ivra::blendColor(kTrace, Layers::kDiffuseMark, a)) << x << "," << y;
        }
    }
    // Column 0 only gets the line drawn for column 1.
    EXPECT_NE(px(0, 59), Layers::kDiffuseMark);
    // The glow fades in over the first 8 columns and out over the last 8.
    EXPECT_LT(px(1, 62).g, px(7, 62).g);
    EXPECT_LT(px(335, 62).g, px(328, 62).g);
}

TEST_F(Waveform, OutOfRangeSamplesStayInsideThePanel)
{
    std::vector<float> b = block295(0.0f);
    b[0] = 1e30f; // the start point far below the panel
    b[10] = std::numeric_limits<float>::infinity();
    b[20] = -std::numeric_limits<float>::infinity();
    b[30] = std::numeric_limits<float>::quiet_NaN();
    b[40] = -50.0f;
    push(b);
    Layers layers(344, 125);
    layers.render(panel);
    for (int y = 0; y < 125; ++y)
        for (int x = 0; x < 344; ++x) {
            if (!kPosition.contains({{x, y}})) {
                ASSERT_EQ(layers.diffuse.pixel(x, y), Layers::kDiffuseMark) << x << "," << y;
            }
        }
    // Clipped values lie on the top and bottom rows.
    bool top = false, bottom = false;
    for (int x = 0; x < 336; ++x) {
        top |= layers.diffuse.pixel(kPosition.min.x() + x, kPosition.min.y()) != Layers::kDiffuseMark;
        bottom |= layers.diffuse.pixel(kPosition.min.x() + x, kPosition.max.y() - 1) != Layers::kDiffuseMark;
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

TEST_F(Waveform, DoubleClickResetsTheZoomAtOnce)
{
    panel.zoom = 0.9f;
    EXPECT_TRUE(panel.mouseClick(100, 50, MouseButton::left, false, {}));
    EXPECT_EQ(panel.zoom, 0.9f);
    EXPECT_TRUE(pullDirty(ctx).empty());
    EXPECT_EQ(ctx.dragged(), &panel);
    EXPECT_TRUE(panel.mouseClick(100, 50, MouseButton::right, true, {}));
    EXPECT_EQ(panel.zoom, 0.5f);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
}

struct DragCase
{
    float start;
    int dy;
    float zoom;
};

class WaveformDrag : public Waveform, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(WaveformDrag, MovesTheZoomByTwiceThePanelHeights)
{
    panel.zoom = GetParam().start;
    ASSERT_TRUE(panel.mouseClick(100, 50, MouseButton::left, false, {}));
    pullDirty(ctx);
    MouseState shift;
    shift.shiftPressed = true; // the modifiers do not matter
    panel.mouseMove(100, 50 + GetParam().dy, 0, GetParam().dy, shift);
    EXPECT_FLOAT_EQ(panel.zoom, GetParam().zoom);
    EXPECT_EQ(pullDirty(ctx).size(), 1u); // even when the zoom stays
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveformDrag,
                         ::testing::Values(DragCase{0.5f, 119, 0.0f},             // clamped: scale 0.2
                                           DragCase{0.5f, -20, 0.5f + 40.0f / 119.0f},
                                           DragCase{0.0f, -60, 1.0f},             // half the height up: +1, clamped
                                           DragCase{0.25f, 0, 0.25f},
                                           DragCase{1.0f, -10, 1.0f}));

// The zoom scales the trace: a steady 0.5 block gives its extreme rows at 1, 0.2 and 5 times.
TEST_F(Waveform, TheZoomScalesTheTrace)
{
    auto lowestRow = [&](float zoom) {
        panel.zoom = zoom;
        push(std::vector<float>(295, 0.1f));
        Layers layers(344, 125);
        layers.render(panel);
        int lowest = -1;
        for (int y = 0; y < 119; ++y)
            for (int x = 8; x < 328; ++x)
                if (layers.diffuse.pixel(kPosition.min.x() + x, kPosition.min.y() + y).g > 100)
                    lowest = std::max(lowest, y);
        return lowest;
    };
    // u sweeps -0.1 .. 0.1 between samples: y = (u * scale * 0.5 + 0.5) * 118 + 0.5.
    const int atOne = lowestRow(0.5f), atFifth = lowestRow(0.0f), atFive = lowestRow(1.0f);
    EXPECT_NEAR(atOne, 0.05 * 118 + 59.5, 2.0);
    EXPECT_NEAR(atFifth, 0.01 * 118 + 59.5, 2.0);
    EXPECT_NEAR(atFive, 0.25 * 118 + 59.5, 2.0);
}

// The audio thread pushes changing blocks while the window thread ticks, drains the dirty
// list and paints, as in a running editor. Every block drawn is one pushed whole.
TEST(WaveformThreads, AudioPushesWhilePaintsRun)
{
    vexal::UIContext ctx;
    WaveformFeed feed;
    WaveformPanel panel(ctx, feed);
    panel.reflow(kPosition); // placed as the editor places it, so other threads see the position
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> b(295);
        for (int n = 0; !stop.load(); ++n) {
            for (size_t i = 0; i < b.size(); ++i)
                b[i] = float(n % 1000) + 0.001f * float(i);
            feed.pushSamples(b);
        }
    });
    Layers layers(344, 125);
    size_t dirty = 0;
    bool whole = true;
    // Until ten blocks were taken while the audio ran: its thread may start late.
    for (int frame = 0; frame < 200 || dirty < 10; ++frame) {
        panel.animate(0.015, 0.015 * frame);
        dirty += pullDirty(ctx).size();
        layers.render(panel);
        const std::span<const float> drawn = panel.drawSamples();
        for (size_t i = 1; i < drawn.size() && drawn.size() == 295; ++i)
            whole &= std::fabs(drawn[i] - drawn[0] - 0.001f * float(i)) < 2e-4f;
    }
    stop = true;
    audio.join();
    dirty += pullDirty(ctx).size();
    EXPECT_GT(dirty, 0u);
    EXPECT_TRUE(whole);
    EXPECT_EQ(panel.drawSamples().size(), 295u);
}

// What a redraw of only the marked rows leaves equals a redraw of the whole panel, block after
// block: the rows hold all the old trace that has to go and all the new one, whatever the
// samples (a NaN, a huge first sample, full scale) and after a change of zoom.
struct RedrawCase
{
    const char* name;
    std::vector<std::vector<float>> blocks;
    bool someNarrower; // whether some block leaves rows of the panel unmarked
};

void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class WaveformRedraw : public ::testing::TestWithParam<RedrawCase> {};

std::vector<float> sine(float amplitude, float step, float offset = 0.0f)
{
    std::vector<float> b(295);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = offset + amplitude * std::sin(step * float(i));
    return b;
}

TEST_P(WaveformRedraw, TheMarkedRowsGiveTheWholeRedraw)
{
    vexal::UIContext ctx;
    WaveformFeed feed;
    WaveformPanel panel(ctx, feed);
    panel.reflow(kPosition);
    Layers partial(344, 125), whole(344, 125);
    partial.render(panel);
    pullDirty(ctx);
    double time = 0;
    int smaller = 0;
    for (size_t k = 0; k < GetParam().blocks.size(); ++k) {
        if (k == 3) { // a zoom from the window thread marks the whole panel
            panel.onMouseDrag(0, 0, 0, -20, MouseState{});
        }
        feed.pushSamples(GetParam().blocks[k]);
        panel.animate(0.015, time += 0.015);
        const std::vector<box2i> rects = pullDirty(ctx);
        for (const box2i& r : rects) {
            ASSERT_TRUE(kPosition.containsBox(r));
            smaller += r.height() < kPosition.height();
            for (int y = r.min.y(); y < r.max.y(); ++y)
                for (int x = r.min.x(); x < r.max.x(); ++x)
                    partial.diffuse.pixel(x, y) = Layers::kDiffuseMark; // the background, restored
        }
        panel.render(partial.diffuse, partial.depth, partial.material, rects);
        whole.clear();
        whole.render(panel);
        for (int y = 0; y < 125; ++y)
            for (int x = 0; x < 344; ++x)
                ASSERT_EQ(partial.diffuse.pixel(x, y), whole.diffuse.pixel(x, y))
                    << "block " << k << " at " << x << "," << y;
    }
    EXPECT_EQ(smaller > 0, GetParam().someNarrower);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WaveformRedraw,
    ::testing::Values(
        RedrawCase{"QuietToLoud", {block295(0.0f), sine(0.05f, 0.3f), sine(0.2f, 0.1f), sine(0.9f, 0.5f), sine(0.1f, 0.05f)}, true},
        RedrawCase{"HugeAndNaNFirstSamples",
                   {sine(0.1f, 0.2f), [] { auto b = sine(0.1f, 0.2f); b[0] = 1e30f; return b; }(),
                    [] { auto b = sine(0.1f, 0.2f); b[0] = std::numeric_limits<float>::quiet_NaN(); return b; }(),
                    sine(0.3f, 0.2f), [] { auto b = sine(0.1f, 0.2f); b[0] = -1e30f; return b; }()},
                   true},
        RedrawCase{"FullScaleAndOffsets",
                   {sine(1.0f, 3.0f), sine(0.1f, 0.2f, 0.8f), sine(0.1f, 0.2f, -0.8f), sine(2.0f, 0.01f), block295(0.0f)},
                   false},
        RedrawCase{"ShortAndLongBlocks",
                   {std::vector<float>(16, 0.3f), sine(0.2f, 0.3f), std::vector<float>(3, -0.4f), sine(0.5f, 0.7f),
                    std::vector<float>(600, 0.1f)},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The audio side hands a block over and nothing more: the dirty list is left alone until the
// window thread's tick, which takes the newest block and marks the panel once.
TEST_F(Waveform, OnlyTheTickMarksThePanel)
{
    std::thread audio([&] {
        feed.pushSamples(block295(0.1f));
        feed.pushSamples(block295(0.2f));
        feed.pushSamples(block295(0.3f));
    });
    audio.join();
    EXPECT_TRUE(pullDirty(ctx).empty());
    EXPECT_EQ(stored().size(), 16u);
    tick();
    // The drawn zeros on row 60 with their glow, and the rows 42 to 77 that the new block's
    // trace runs between.
    const auto rects = pullDirty(ctx);
    expectBandHolding(rects, {rowsOf(53, 68), rowsOf(42, 77)});
    EXPECT_LT(rects[0].height(), kPosition.height());
    EXPECT_EQ(stored(), block295(0.3f));
    tick(); // nothing new
    EXPECT_TRUE(pullDirty(ctx).empty());
}

// Sequences of blocks with NaN or infinity, one tick after each. The display may stay on a
// block whose only difference is a NaN, but a finite signal after a NaN is shown at once.
enum class Kind { A, B, NaN, NaNInA, NaNInB, NaNFirstInB, Inf };

std::vector<float> blockOf(Kind k)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> b = block295(k == Kind::A || k == Kind::NaNInA ? 0.1f : -0.3f);
    switch (k) {
    case Kind::NaN: std::fill(b.begin(), b.end(), nan); break;
    case Kind::NaNInA:
    case Kind::NaNInB: b[147] = nan; break;
    case Kind::NaNFirstInB: b[0] = nan; break;
    case Kind::Inf: std::fill(b.begin(), b.end(), std::numeric_limits<float>::infinity()); break;
    default: break;
    }
    return b;
}

struct NaNStep
{
    Kind block;
    bool shown; // replaces what the display holds
};

struct NaNCase
{
    const char* name;
    std::vector<NaNStep> steps;
};

class WaveformNaN : public Waveform, public ::testing::WithParamInterface<NaNCase>
{
};

TEST_P(WaveformNaN, FollowsAFiniteSignalWithinOneBlock)
{
    std::vector<float> expected = stored();
    size_t step = 0;
    for (const NaNStep& s : GetParam().steps) {
        const std::vector<float> b = blockOf(s.block);
        push(b);
        EXPECT_EQ(pullDirty(ctx).size(), s.shown ? 1u : 0u) << "step " << step;
        if (s.shown)
            expected = b;
        const std::vector<float> now = stored();
        ASSERT_EQ(now.size(), expected.size()) << "step " << step;
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_TRUE(now[i] == expected[i] || (std::isnan(now[i]) && std::isnan(expected[i])))
                << "step " << step << " sample " << i;
        ++step;
    }
}

const NaNCase kNaNCases[] = {
    {"FirstBlockNaN", {{Kind::NaN, true}, {Kind::A, true}, {Kind::A, false}}},
    {"SteadyNaN", {{Kind::NaN, true}, {Kind::NaN, false}, {Kind::NaN, false}, {Kind::B, true}}},
    {"NaNInTheMiddle", {{Kind::A, true}, {Kind::NaNInB, true}, {Kind::NaNInB, false}, {Kind::B, true}, {Kind::B, false}}},
    {"NaNAtTheStart", {{Kind::A, true}, {Kind::NaNFirstInB, true}, {Kind::B, true}}},
    {"NaNWhereNothingElseMoved", {{Kind::A, true}, {Kind::NaNInA, false}, {Kind::A, false}, {Kind::B, true}}},
    {"NaNAfterFinite", {{Kind::A, true}, {Kind::NaN, false}, {Kind::B, true}}},
    {"Infinity", {{Kind::A, true}, {Kind::Inf, true}, {Kind::Inf, false}, {Kind::A, true}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WaveformNaN, ::testing::ValuesIn(kNaNCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A paint stopped inside the display's drawing must not hold up the audio thread: the client's
// processing runs through blocks that change the display and returns while the paint waits.
// The wait is bounded only so that a display that blocks fails instead of stalling the run.
constexpr auto kHangGuard = std::chrono::seconds(120);

TEST(WaveformThreads, AProcessingCallNeverWaitsForAPaint)
{
    struct HeldPanel : WaveformPanel
    {
        using WaveformPanel::WaveformPanel;
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, released = false;
        std::vector<float> before; // the drawing's copy when it stopped
        void snapshotSamples() override
        {
            WaveformPanel::snapshotSamples();
            std::unique_lock<std::mutex> lock(m);
            before.assign(drawSamples().begin(), drawSamples().end());
            holding = true;
            cv.notify_all();
            cv.wait_for(lock, kHangGuard, [&] { return released; });
            lock.unlock();
            WaveformPanel::snapshotSamples(); // the window's block is still the one it took
        }
    };

    auto client = vexal::makeClient<kestrune::KestruneClient>();
    client->reset(44100, 512, 1, 1);
    ASSERT_NE(client->ensureGraphics(), nullptr); // the client feeds only while an editor exists
    // This panel reads the client's feed beside the editor's own display, which no tick
    // reaches here; no audio runs yet.
    vexal::UIContext ctx;
    HeldPanel panel(ctx, client->waveformFeed());
    panel.position = kPosition;
    const std::vector<float> first = block295(0.4f);
    client->waveformFeed().pushSamples(first);
    panel.animate(0.015, 0.015);

    std::thread paint([&] {
        Layers layers(344, 125);
        layers.render(panel);
    });
    {
        std::unique_lock<std::mutex> lock(panel.m);
        ASSERT_TRUE(panel.cv.wait_for(lock, kHangGuard, [&] { return panel.holding; }));
    }

    constexpr int kCalls = 40, kFrames = 512;
    std::vector<float> output(size_t(kCalls * kFrames));
    std::promise<void> finished;
    auto audioDone = finished.get_future();
    std::thread audio([&] {
        std::vector<float> in(kFrames);
        for (int c = 0; c < kCalls; ++c) {
            for (int i = 0; i < kFrames; ++i)
                in[size_t(i)] = 0.5f * std::sin(0.03f * float(c * kFrames + i));
            const float* ins[1] = {in.data()};
            float* outs[1] = {output.data() + size_t(c * kFrames)};
            client->processAudio(ins, outs, kFrames);
        }
        finished.set_value();
    });
    const bool returned = audioDone.wait_for(kHangGuard) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(panel.m);
        panel.released = true;
    }
    panel.cv.notify_all();
    paint.join();
    audio.join();

    EXPECT_TRUE(returned) << "the processing call waited for the paint";
    // Eight blocks went by; the paint drew the block it had taken, unchanged by them.
    EXPECT_EQ(panel.before, first);
    EXPECT_EQ(std::vector<float>(panel.drawSamples().begin(), panel.drawSamples().end()), first);
    // The next tick takes the newest: decimated samples 2065 to 2359 of the output.
    pullDirty(ctx);
    panel.animate(0.015, 0.03);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    panel.WaveformPanel::snapshotSamples();
    const std::span<const float> shown = panel.drawSamples();
    ASSERT_EQ(shown.size(), 295u);
    for (size_t k = 0; k < 295; ++k)
        ASSERT_EQ(shown[k], output[(2065 + k) * 8]) << k;
}

// The client with its editor, whose feed a test's panel reads beside the editor's own display
// (which no tick reaches here), and its processing run on an audio thread of its own through
// blocks that all change the display.
class FedPanel
{
public:
    static constexpr int kCalls = 40, kFrames = 512;

    FedPanel() : client_(vexal::makeClient<kestrune::KestruneClient>())
    {
        client_->reset(44100, 512, 1, 1);
        client_->ensureGraphics(); // the client feeds only while an editor exists
    }
    ~FedPanel()
    {
        if (audio_.joinable())
            audio_.join();
    }

    WaveformFeed& feed() { return client_->waveformFeed(); }

    void startProcessing()
    {
        audio_ = std::thread([this] {
            std::vector<float> in(kFrames);
            for (int c = 0; c < kCalls; ++c) {
                for (int i = 0; i < kFrames; ++i)
                    in[size_t(i)] = 0.5f * std::sin(0.03f * float(c * kFrames + i));
                const float* ins[1] = {in.data()};
                float* outs[1] = {output_.data() + size_t(c * kFrames)};
                client_->processAudio(ins, outs, kFrames);
            }
            finished_.set_value();
        });
    }
    // The wait is bounded only so that a display that blocks fails instead of stalling the run.
    bool processingReturned() { return finished_.get_future().wait_for(kHangGuard) == std::future_status::ready; }
    void join() { audio_.join(); }
    // Once another thread is stopped inside an allocation (false when none stops in time),
    // starts the processing and says in returned whether it ran to its end while that
    // thread was held; then lets the held thread go.
    bool processWhileHeld(bool& returned)
    {
        const bool stopped = mallochold::waitUntilHeld(kHangGuard);
        returned = false;
        if (stopped) {
            startProcessing();
            returned = processingReturned();
        }
        mallochold::release();
        return stopped;
    }

    // What the display holds after the last call: decimated samples 2065 to 2359.
    std::vector<float> lastBlock() const
    {
        std::vector<float> b(295);
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = output_[(2065 + k) * 8];
        return b;
    }

private:
    std::unique_ptr<kestrune::KestruneClient> client_;
    std::vector<float> output_ = std::vector<float>(size_t(kCalls * kFrames));
    std::promise<void> finished_;
    std::thread audio_;
};

// A paint stopped inside the allocation that the drawing's copy makes, with whatever the
// display holds there held, while the client's processing feeds the display.
TEST(WaveformThreads, AProcessingCallNeverWaitsForTheDrawingsAllocation)
{
    struct StoppingPanel : WaveformPanel
    {
        using WaveformPanel::WaveformPanel;
        bool stopNext = false; // paint thread, once started
        void snapshotSamples() override
        {
            if (std::exchange(stopNext, false))
                mallochold::armThisThread();
            WaveformPanel::snapshotSamples();
        }
    };
    FedPanel fed; // no audio runs yet
    vexal::UIContext ctx;
    StoppingPanel panel(ctx, fed.feed());
    panel.reflow(kPosition);
    const std::vector<float> first = block295(0.4f);
    fed.feed().pushSamples(first);
    panel.animate(0.015, 0.015);
    pullDirty(ctx);

    // The first copy of a full block: the drawing's array has to grow.
    panel.stopNext = true;
    std::thread paint([&] {
        Layers layers(344, 125);
        layers.render(panel);
    });
    bool returned = false;
    const bool stopped = fed.processWhileHeld(returned);
    paint.join();
    ASSERT_TRUE(stopped) << "the paint made no allocation in the drawing's copy";
    fed.join();
    EXPECT_TRUE(returned) << "the processing call waited for the paint's allocation";

    EXPECT_EQ(std::vector<float>(panel.drawSamples().begin(), panel.drawSamples().end()), first);
    panel.animate(0.015, 0.03);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    panel.snapshotSamples();
    EXPECT_EQ(std::vector<float>(panel.drawSamples().begin(), panel.drawSamples().end()), fed.lastBlock());
}

// The window thread stopped while it collects the dirty rectangles, inside the allocation
// that the collection makes with the list's lock held, while the client's processing feeds
// the display.
TEST(WaveformThreads, AProcessingCallNeverWaitsForTheDirtyList)
{
    FedPanel fed; // no audio runs yet
    vexal::UIContext ctx;
    WaveformPanel panel(ctx, fed.feed());
    panel.reflow(kPosition); // so that a mark from any thread would take the list's lock
    fed.feed().pushSamples(block295(0.4f));
    panel.animate(0.015, 0.015); // leaves the panel's rectangle in the list

    std::vector<box2i> collected;
    std::thread window([&] {
        vexal::AlignedBuffer<box2i> rects{4}; // empty: the first rectangle allocates
        mallochold::armThisThread();
        ctx.dirtyList().pullAllRectangles(rects);
        collected.assign(rects.elements().begin(), rects.elements().end());
    });
    bool returned = false;
    const bool stopped = fed.processWhileHeld(returned);
    window.join();
    ASSERT_TRUE(stopped) << "the collection made no allocation";
    fed.join();
    EXPECT_TRUE(returned) << "the processing call waited for the dirty list";

    expectBandHolding(collected, {rowsOf(36, 83)}); // the rows the block's trace runs between
    EXPECT_TRUE(pullDirty(ctx).empty()); // the audio side left the list alone
    panel.animate(0.015, 0.03);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    panel.snapshotSamples();
    EXPECT_EQ(std::vector<float>(panel.drawSamples().begin(), panel.drawSamples().end()), fed.lastBlock());
}

} // namespace
