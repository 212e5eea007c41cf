// Every text a value bubble of the editor can show is drawn at the bubble's own text size,
// whole inside the bubble, and the widest text's minus sign as dark as its digits: a smaller
// size once thinned the minus of "-166.0 dB" to a faint dot.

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

// The darkest red of the inked columns [x0, x1) of a drawn bubble.
int darkest(const ivra::Image<ivra::RGBA>& image, int x0, int x1)
{
    int v = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            v = std::min(v, int(image.pixel(x, y).r));
    return v;
}

TEST(BubbleText, EveryTextIsDrawnAtTheBubblesSizeWithASignAsDarkAsItsDigits)
{
    std::unique_ptr<KestruneClient> client = makeClient<KestruneClient>();
    KestruneGUI& gui = *static_cast<KestruneGUI*>(client->ensureGraphics());
    int signed_ = 0;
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

            // At the bubble's size, centred on it, and not cut by its edges: the same pixels
            // as the whole text drawn on a wider plain bubble, moved back.
            constexpr int kPad = 20;
            ivra::Image<ivra::RGBA> wide(w + 2 * kPad, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w + 2 * kPad; ++x)
                    wide.pixel(x, y) = body;
            gui.font->fillText(wide.toRef(), hint.text(), hint.textSize, hint.textColorEnd, float(w) / 2 + kPad,
                               float(h) / 2);
            int differ = 0, inked = 0, cut = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w + 2 * kPad; ++x) {
                    const ivra::RGBA q = wide.pixel(x, y);
                    const bool ink = !(q.r == body.r && q.g == body.g && q.b == body.b);
                    inked += ink;
                    if (x < kPad || x >= w + kPad)
                        cut += ink;
                    else
                        differ += !(q == d.diffuse.pixel(x - kPad, y));
                }
            EXPECT_GT(inked, 20) << "the text is drawn";
            EXPECT_EQ(cut, 0) << "ink beyond the bubble's sides";
            EXPECT_EQ(differ, 0) << "pixels unlike the text at size " << hint.textSize;

            // The widest text's minus sign against each digit, by the columns of their glyph
            // boxes, placed where the drawn text's first inked column is.
            if (v != t.longestAt || hint.text()[0] != '-')
                continue;
            int first = 0;
            while (first < w && darkest(d.diffuse, first, first + 1) == body.r)
                ++first;
            const int shift = first - gui.font->measureText(hint.text(), hint.textSize).min.x();
            int sign = 255, lightestDigit = 0;
            gui.font->iterateCharacterPositions(
                hint.text(), hint.textSize, 0.0f, 0.0f, [&](size_t, int32_t ch, const box2i& box, float, float, float) {
                    const int x0 = std::clamp(box.min.x() + shift, 0, w), x1 = std::clamp(box.max.x() + shift, 0, w);
                    if (ch == '-' && sign == 255)
                        sign = darkest(d.diffuse, x0, x1);
                    else if (ch >= '0' && ch <= '9')
                        lightestDigit = std::max(lightestDigit, darkest(d.diffuse, x0, x1));
                });
            // Within an eighth of the ink's range: at 9.5 the bar lies across two pixel rows
            // (100 against 79 to 93); drawn smaller it was a faint dot (177 against 91 to 95).
            const int slack = (body.r - hint.textColorEnd.r) / 8;
            EXPECT_LE(sign, lightestDigit + slack) << "the minus sign's darkest red, against the lightest digit's";
            ++signed_;
        }
        p.setNormalized(start);
    }
    EXPECT_GE(signed_, 6) << "the gains' widest texts have a sign";
}

} // namespace
