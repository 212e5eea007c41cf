// The background artwork is drawn by resources/make_artwork.py around rectangles of its
// own: every widget of the editor must sit on the rectangle the artwork drew for it, or
// a control moved in the editor lights a well, a slot or a bubble's lid that is not there.

#include "source/bowgame.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "support/files.h"
#include "tormel/gui/paramhint.h"
#include "tormel/gui/slider.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kestrune::KestruneClient;
using kestrune::KestruneGUI;
using nxm::box2i;

// Rectangles as the script writes them, so that a failure shows which one moved.
std::string text(const box2i& b)
{
    return "(" + std::to_string(b.min.x()) + ", " + std::to_string(b.min.y()) + ", " + std::to_string(b.max.x()) +
           ", " + std::to_string(b.max.y()) + ")";
}

// The rectangles of one assignment `NAME = (...)` or `NAME = [(...), ...]` of the script,
// in their order: its numbers, four to a rectangle.
std::vector<std::string> artworkRectangles(const std::string& script, const std::string& name)
{
    const std::string head = "\n" + name + " = ";
    const size_t start = script.find(head);
    if (start == std::string::npos)
        throw std::runtime_error(name + " not found in the artwork script");
    const size_t open = start + head.size();
    const size_t close = script.find(script[open] == '[' ? ']' : ')', open);
    if (close == std::string::npos)
        throw std::runtime_error(name + " is not closed in the artwork script");
    std::vector<int> numbers;
    for (size_t i = open; i < close;) {
        if (std::isdigit(static_cast<unsigned char>(script[i]))) {
            size_t used = 0;
            numbers.push_back(std::stoi(script.substr(i), &used));
            i += used;
        } else {
            ++i;
        }
    }
    if (numbers.empty() || numbers.size() % 4 != 0)
        throw std::runtime_error(name + " does not hold rectangles");
    std::vector<std::string> boxes;
    for (size_t i = 0; i < numbers.size(); i += 4)
        boxes.push_back(text(box2i(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3])));
    return boxes;
}

template <typename W>
std::vector<std::string> positionsOf(const std::vector<W*>& widgets)
{
    std::vector<std::string> out;
    for (const W* w : widgets)
        out.push_back(text(w->position));
    return out;
}

std::vector<std::string> positionOf(const vexal::UIElement* widget) { return {text(widget->position)}; }

struct ArtworkLayout : ::testing::Test
{
    std::string script;
    std::unique_ptr<KestruneClient> client = vexal::makeClient<KestruneClient>();
    KestruneGUI* gui = nullptr;

    void SetUp() override
    {
        const std::vector<uint8_t> bytes =
            testsupport::readFileBytes(testsupport::sourcePath("src/source/resources/make_artwork.py"));
        script.assign(bytes.begin(), bytes.end());
        gui = static_cast<KestruneGUI*>(client->ensureGraphics());
    }
};

TEST_F(ArtworkLayout, EveryWidgetSitsWhereTheArtworkDrewIt)
{
    EXPECT_EQ(positionsOf(gui->sliders), artworkRectangles(script, "SLIDERS"));
    EXPECT_EQ(positionsOf(gui->knobs), artworkRectangles(script, "KNOBS"));
    EXPECT_EQ(positionsOf(gui->hints), artworkRectangles(script, "HINTS"));
    EXPECT_EQ(positionOf(gui->placeboSwitch), artworkRectangles(script, "SWITCH"));
    EXPECT_EQ(positionOf(gui->waveform), artworkRectangles(script, "WAVE"));
    EXPECT_EQ(positionOf(gui->logo), artworkRectangles(script, "LOGO"));
    EXPECT_EQ(positionOf(gui->bowGame), artworkRectangles(script, "GAME"));
}

TEST_F(ArtworkLayout, NoWidgetWithoutArtwork)
{
    size_t drawn = 0;
    for (const char* name : {"SLIDERS", "KNOBS", "HINTS", "SWITCH", "WAVE", "LOGO", "GAME"})
        drawn += artworkRectangles(script, name).size();
    EXPECT_EQ(gui->children.size(), drawn);
}

} // namespace
