#include "tormel/gui/paramhint.h"

#include "widget_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using ivra::L16;
using ivra::RGBA;
using nxm::box2i;
using vexal::FloatParameter;
using vexal::UIContext;
using vexal::UIParamHint;
using testsupport::Layers;
using testsupport::pullDirty;

constexpr RGBA kLid{155, 240, 69, 255};

class ParamHint : public ::testing::Test
{
protected:
    ParamHint()
    {
        hint.position = box2i(8, 6, 56, 24); // 48 x 18
        pullDirty(ctx);
    }

    FloatParameter& lead() { return static_cast<FloatParameter&>(client->param(0)); }

    // A widget's gesture as the stock widgets make it: begin, values, end.
    void beginEdit(double v)
    {
        lead().beginParamEdit();
        lead().setFromGUI(v);
    }

    std::unique_ptr<testsupport::TestClient> client = widgettest::makeClient();
    vexal::Font font{widgettest::latoBytes()};
    UIContext ctx;
    UIParamHint hint{ctx, client->param(0), font};
};

TEST_F(ParamHint, ListensFromConstructionToDestruction)
{
    auto listeners = lead().listeners();
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0], static_cast<vexal::IParameterListener*>(&hint));
    {
        UIParamHint second(ctx, client->param(0), font);
        EXPECT_EQ(lead().listeners().size(), 2u);
    }
    EXPECT_EQ(lead().listeners().size(), 1u);
}

TEST_F(ParamHint, BeforeAnyEditOnlyTheLidIsDrawn)
{
    Layers layers(64, 32);
    hint.animate(1.0 / 60, 0.0);
    layers.render(hint);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = hint.position.contains({{x, y}});
            ASSERT_EQ(layers.material.pixel(x, y), inside ? kLid : Layers::kMaterialMark) << x << "," << y;
            ASSERT_EQ(layers.diffuse.pixel(x, y), Layers::kDiffuseMark);
            ASSERT_EQ(layers.depth.pixel(x, y), Layers::kDepthMark);
        }
    EXPECT_EQ(pullDirty(ctx).size(), 0u);
}

TEST_F(ParamHint, AnEditBetweenTwoTicksShowsNothing)
{
    beginEdit(7.0);
    lead().endParamEdit();
    for (int i = 0; i < 60; ++i)
        hint.animate(1.0 / 60, 0.0);
    EXPECT_EQ(hint.visibility(), 0.0f);
    EXPECT_EQ(hint.text(), "");
    EXPECT_EQ(pullDirty(ctx).size(), 0u);
}

TEST_F(ParamHint, TextFollowsTheEditButNotTheHost)
{
    beginEdit(2.5);
    hint.animate(1.0 / 60, 0.0);
    EXPECT_EQ(hint.text(), "2.50 dB");
    lead().setFromGUI(3.0);
    hint.animate(1.0 / 60, 0.0);
    EXPECT_EQ(hint.text(), "3.00 dB");
    lead().endParamEdit();
    hint.animate(1.0 / 60, 0.0);

    // Shown after the edit: a host change clears the flag without touching the text.
    lead().setFromHost(0.9);
    hint.animate(1.0 / 60, 0.0);
    EXPECT_GT(hint.visibility(), 0.0f);
    EXPECT_EQ(hint.text(), "3.00 dB");

    // The next edit that changes nothing yet still refreshes the text when it begins.
    lead().beginParamEdit();
    hint.animate(1.0 / 60, 0.0);
    EXPECT_EQ(hint.text(), "9.00 dB");
}

TEST_F(ParamHint, ATickWithNothingNewLeavesTheElementClean)
{
    beginEdit(1.0);
    for (int i = 0; i < 20; ++i) // well past the fade in
        hint.animate(1.0 / 60, 0.0);
    ASSERT_EQ(hint.visibility(), 1.0f);
    pullDirty(ctx);
    hint.animate(1.0 / 60, 0.0); // still edited, nothing changed
    EXPECT_EQ(pullDirty(ctx).size(), 0u);
    lead().setFromGUI(2.0);
    hint.animate(1.0 / 60, 0.0);
    const std::vector<box2i> rects = pullDirty(ctx);
    EXPECT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects.at(0), hint.position);
}

// From the moment an edit begins, on any thread, the bubble asks for the next tick until it
// has closed again: ticks that animate only when asked show and close it in full.
TEST_F(ParamHint, AsksForTicksFromTheEditUntilItHasClosed)
{
    ctx.takeAnimationRequest(); // a new context has asked
    hint.animate(1.0 / 60, 0.0);
    EXPECT_FALSE(ctx.takeAnimationRequest()) << "closed and unwanted, it asks for nothing";

    auto ticksWhileAsked = [&](int most) {
        int n = 0;
        for (; n < most && ctx.takeAnimationRequest(); ++n)
            hint.animate(1.0 / 60, 0.0);
        return n;
    };
    std::thread([&] { beginEdit(4.0); }).join();
    EXPECT_EQ(ticksWhileAsked(30), 30) << "asked all through the edit";
    EXPECT_EQ(hint.visibility(), 1.0f);
    EXPECT_EQ(hint.text(), "4.00 dB");

    std::thread([&] { lead().endParamEdit(); }).join();
    const int closing = ticksWhileAsked(1000);
    EXPECT_EQ(hint.visibility(), 0.0f);
    EXPECT_NEAR(closing, (0.85 + 0.3) * 60, 2) << "held 0.85 s, then 0.3 s out";
    hint.animate(1.0 / 60, 0.0);
    EXPECT_FALSE(ctx.takeAnimationRequest());

    // A host change outside an edit asks once, and the bubble stays closed.
    std::thread([&] { lead().setFromHost(0.2); }).join();
    EXPECT_EQ(ticksWhileAsked(1000), 1);
    EXPECT_EQ(hint.visibility(), 0.0f);
}

struct FadeCase
{
    double rate; // ticks per second
};

class ParamHintFade : public ParamHint, public ::testing::WithParamInterface<FadeCase>
{
};

// The fade follows accumulated dt: in over 0.15 s, held until 0.85 s after the last edit tick,
// out over 0.3 s, whatever the tick rate.
TEST_P(ParamHintFade, TimesHoldAtAnyTickRate)
{
    const double dt = 1.0 / GetParam().rate;
    beginEdit(4.0);
    double t = 0.0;
    for (int i = 0; i < 200 && hint.visibility() < 1.0f; ++i) {
        hint.animate(dt, 0.0);
        t += dt;
        EXPECT_NEAR(hint.visibility(), std::min(1.0, t / 0.15), 1e-5) << t;
    }
    EXPECT_EQ(hint.visibility(), 1.0f);
    EXPECT_LE(t, 0.15 + dt + 1e-9);
    EXPECT_GE(t, 0.15 - 1e-9);

    for (int i = 0; i < 3; ++i)
        hint.animate(dt, 0.0);
    lead().endParamEdit();
    // The last tick that saw the edit set the clock to 0 and then added dt.
    double since = dt;
    int held = 0;
    while (since < 0.85) {
        hint.animate(dt, 0.0);
        since += dt;
        ++held;
        ASSERT_EQ(hint.visibility(), 1.0f) << held;
    }
    double out = 0.0;
    while (hint.visibility() > 0.0f && out < 2.0) {
        hint.animate(dt, 0.0);
        out += dt;
        EXPECT_NEAR(hint.visibility(), std::max(0.0, 1.0 - out / 0.3), 1e-5) << out;
    }
    EXPECT_EQ(hint.visibility(), 0.0f);
    EXPECT_LE(out, 0.3 + dt + 1e-9);
    EXPECT_GE(out, 0.3 - 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, ParamHintFade, ::testing::Values(FadeCase{60.0}, FadeCase{7.0}),
                         [](const auto& info) { return std::to_string(int(info.param.rate)) + "Hz"; });

TEST_F(ParamHint, ALongTickLandsOnTheTarget)
{
    beginEdit(1.0);
    hint.animate(1.0, 0.0);
    EXPECT_EQ(hint.visibility(), 1.0f);
    lead().endParamEdit();
    hint.animate(1.0, 0.0); // the clock reads 1 s: past the hold
    EXPECT_EQ(hint.visibility(), 0.0f);
    pullDirty(ctx);
    hint.animate(1.0, 0.0);
    EXPECT_EQ(pullDirty(ctx).size(), 0u);
}

TEST_F(ParamHint, HalfVisibleIsAFullOpeningWithTheSmallBubble)
{
    hint.fadeInDuration = 1.0;
    beginEdit(1.0);
    hint.animate(0.5, 0.0);
    ASSERT_EQ(hint.visibility(), 0.5f);

    Layers layers(64, 32);
    layers.render(hint);
    auto at = [&](auto& img, int x, int y) { return img.pixel(hint.position.min.x() + x, hint.position.min.y() + y); };
    // 48 x 18 at 80 %: the bubble spans x 4.8 .. 43.2, y 1.8 .. 16.2.
    EXPECT_EQ(at(layers.material, 24, 0), kLid); // the zero-height lid still paints row 0
    EXPECT_EQ(at(layers.diffuse, 24, 0), hint.holeDiffuse);
    EXPECT_EQ(at(layers.depth, 24, 0), L16{0});
    EXPECT_EQ(at(layers.diffuse, 2, 9), hint.holeDiffuse);
    EXPECT_EQ(at(layers.material, 2, 9), Layers::kMaterialMark);
    EXPECT_EQ(at(layers.diffuse, 46, 17), hint.holeDiffuse);
    EXPECT_EQ(at(layers.depth, 46, 17), L16{0});
    // Near the bubble's corners, where no glyph of the small text reaches.
    EXPECT_EQ(at(layers.material, 6, 3), hint.bubbleMaterial);
    EXPECT_EQ(at(layers.diffuse, 6, 3), hint.bubbleDiffuseStart);
    EXPECT_EQ(at(layers.depth, 6, 3), hint.bubbleDepthStart);
    EXPECT_EQ(at(layers.material, 41, 14), hint.bubbleMaterial);
}

TEST_F(ParamHint, FullyShownTheTextSitsAtTheBubbleCentre)
{
    beginEdit(2.5);
    hint.animate(1.0, 0.0);
    ASSERT_EQ(hint.visibility(), 1.0f);
    Layers layers(64, 32);
    layers.render(hint);

    const box2i& p = hint.position;
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            if (!p.contains({{x, y}})) {
                ASSERT_EQ(layers.diffuse.pixel(x, y), Layers::kDiffuseMark);
                ASSERT_EQ(layers.depth.pixel(x, y), Layers::kDepthMark);
                continue;
            }
            ASSERT_EQ(layers.depth.pixel(x, y), hint.bubbleDepthEnd) << x << "," << y;
            ASSERT_EQ(layers.material.pixel(x, y), hint.bubbleMaterial);
            if (layers.diffuse.pixel(x, y) != hint.bubbleDiffuseEnd) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    ASSERT_GE(maxX, 0) << "no text drawn";
    const double cx = (minX + maxX + 1) / 2.0 - p.min.x(), cy = (minY + maxY + 1) / 2.0 - p.min.y();
    EXPECT_NEAR(cx, 24.0, 1.5);
    EXPECT_NEAR(cy, 9.0, 2.0);
    EXPECT_EQ(layers.diffuse.pixel(p.min.x() + 1, p.min.y() + 1), hint.bubbleDiffuseEnd);
}

// The host writes the value from its own thread while the window thread animates: the
// listener side only stores flags.
TEST(ParamHintThreads, HostWritesWhileAnimating)
{
    auto client = widgettest::makeClient();
    vexal::Font font{widgettest::latoBytes()};
    UIContext ctx;
    UIParamHint hint(ctx, client->param(0), font);
    hint.position = box2i(0, 0, 40, 16);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i)
            client->param(0).setFromHost((i % 100) / 100.0);
    });
    auto& p = static_cast<FloatParameter&>(client->param(0));
    for (int i = 0; i < 2000; ++i) {
        if (i % 50 == 0)
            p.beginParamEdit();
        if (i % 50 == 25)
            p.endParamEdit();
        hint.animate(1.0 / 60, 0.0);
    }
    stop = true;
    host.join();
    EXPECT_FALSE(hint.text().empty());
    EXPECT_NE(hint.text().find(" dB"), std::string::npos);
}

} // namespace
