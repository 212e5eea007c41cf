// Every text a value bubble of the editor can show fits inside the bubble with the margin of a
// short text; the short texts are drawn as they always were.

#include "editor_widgets.h"
#include "source/controls.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "tormel/gui/paramhint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using namespace vexal;

// Pixels left free on each side of a text in a settled bubble: what the widest texts that
// have always fitted ("-99.9 dB", 30 pixels in the 36 of the gain bubbles) leave.
constexpr int kMargin = 3;

struct Texts
{
    double shortestAt, longestAt;
    std::string shortest, longest;
};

// The narrowest and widest texts the bubble of p shows over a sweep of the normalised value,
// finest near 0, where the gains fall off fastest ("-144.1 dB" at 0.00025).
Texts extremeTexts(KestruneGUI& gui, UIParamHint& hint, Parameter& p)
{
    std::vector<double> values;
    for (int i = 0; i <= 1000; ++i)
        values.push_back(i / 1000.0);
    for (int i = 1; i < 400; ++i)
        values.push_back(i / 40000.0);
    values.push_back(0.0005);
    for (int k = 0; k <= 120; ++k)
        values.push_back(std::pow(10.0, -k / 10.0));
    Texts t{0, 0, {}, {}};
    int narrowest = 1 << 30, widest = -1;
    for (double v : values) {
        p.setNormalized(v);
        const std::string text = hint.paramText();
        const int width = gui.font->measureText(text, hint.textSize).width();
        if (width < narrowest)
            narrowest = width, t.shortest = text, t.shortestAt = v;
        if (width > widest)
            widest = width, t.longest = text, t.longestAt = v;
    }
    return t;
}

struct Drawn
{
    ivra::Image<ivra::RGBA> diffuse;
    ivra::Image<ivra::L16> depth;
    ivra::Image<ivra::RGBA> material;
};

// The bubble of p with the value v, edited and fully shown, drawn on blank layers.
Drawn drawShown(UIParamHint& hint, Parameter& p, double v)
{
    p.setNormalized(v);
    hint.onBeginParameterEdit(p);
    hint.animate(1.0, 0.0); // one long tick: the text taken, the bubble all the way up
    EXPECT_EQ(hint.visibility(), 1.0f);
    const int w = hint.position.width(), h = hint.position.height();
    Drawn d{ivra::Image<ivra::RGBA>(w, h), ivra::Image<ivra::L16>(w, h), ivra::Image<ivra::RGBA>(w, h)};
    const box2i all(0, 0, w, h);
    hint.onDraw(d.diffuse.toRef(), d.depth.toRef(), d.material.toRef(), std::span<const box2i>(&all, 1));
    hint.onEndParameterEdit(p);
    return d;
}

TEST(BubbleText, TheLongestAndShortestTextsOfEveryBubbleFitWithTheMargin)
{
    std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
    KestruneGUI& gui = *static_cast<KestruneGUI*>(client->ensureGraphics());
    for (const kestrune::ControlRow& row : kestrune::kControls) {
        if (!row.hint)
            continue;
        const int index = *row.param;
        Parameter& p = client->param(index);
        UIParamHint& hint = editortest::hintFor(gui, kestrune::Param(index));
        const double start = p.getNormalized();
        const Texts t = extremeTexts(gui, hint, p);
        for (const double v : {t.shortestAt, t.longestAt}) {
            const Drawn d = drawShown(hint, p, v);
            SCOPED_TRACE("parameter " + std::to_string(index) + ", \"" + hint.text() + "\" at " + std::to_string(v));
            const int w = d.diffuse.width(), h = d.diffuse.height();
            const ivra::RGBA body = hint.bubbleDiffuseEnd;
            int inked = 0, outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const ivra::RGBA q = d.diffuse.pixel(x, y);
                    if (q.r == body.r && q.g == body.g && q.b == body.b)
                        continue;
                    ++inked;
                    outside += x < kMargin || x >= w - kMargin;
                }
            EXPECT_GT(inked, 20) << "the text is drawn";
            EXPECT_EQ(outside, 0) << "text pixels within " << kMargin << " of the bubble's sides";

            // A text that fits is drawn at the bubble's size, centred on it.
            if (v == t.shortestAt) {
                ivra::Image<ivra::RGBA> expected(w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        expected.pixel(x, y) = body;
                gui.font->fillText(expected.toRef(), hint.text(), hint.textSize, hint.textColorEnd, float(w) / 2,
                                   float(h) / 2);
                int differ = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        differ += !(expected.pixel(x, y) == d.diffuse.pixel(x, y));
                EXPECT_EQ(differ, 0);
            }
        }
        p.setNormalized(start);
    }
}

} // namespace
