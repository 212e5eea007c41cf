// No pixel of the lit editor stands apart from all its neighbours: a highlight narrower than
// one pixel's worth of surface would light a single pixel (a sparkle) and miss the ones
// around it. Every control at both ends of its range, the puzzle in several boards.

#include "headless_editor.h"
#include "host_doubles.h"
#include "source/bowgame.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/window/window_headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kestrune::KestruneGUI;
using nxm::box2i;
using namespace vexal;

using editortest::NullHost;

// A pixel whose every channel is brighter than in each of its 8 neighbours by more than
// kStep, or darker than in each of them by more than kStep. Edges and text strokes have
// neighbours along them that are alike, so they never count.
constexpr int kStep = 40;

std::vector<box2i> isolatedPixels(const ivra::Image<ivra::RGBA>& image)
{
    std::vector<box2i> found;
    for (int y = 1; y + 1 < image.height(); ++y)
        for (int x = 1; x + 1 < image.width(); ++x) {
            const ivra::RGBA p = image.pixel(x, y);
            bool brighter = true, darker = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const ivra::RGBA n = image.pixel(x + dx, y + dy);
                    const int d[3] = {p.r - n.r, p.g - n.g, p.b - n.b};
                    for (int c : d) {
                        brighter = brighter && c > kStep;
                        darker = darker && -c > kStep;
                    }
                }
            if (brighter || darker)
                found.push_back(box2i(x, y, x + 1, y + 1));
        }
    return found;
}

// The detector itself: a lone bright pixel and a lone dark one are found, a line, a 2 x 2
// dot and a step are not.
TEST(EditorSparkle, TheDetectorFindsLonePixelsOnly)
{
    ivra::Image<ivra::RGBA> image(12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            image.pixel(x, y) = ivra::RGBA{90, 80, 70, 255};
    image.pixel(2, 2) = ivra::RGBA{225, 189, 157, 255}; // found
    image.pixel(2, 5) = ivra::RGBA{10, 10, 10, 255};    // found
    for (int y = 1; y < 7; ++y)
        image.pixel(5, y) = ivra::RGBA{250, 250, 250, 255}; // a stroke
    image.pixel(8, 2) = image.pixel(9, 2) = image.pixel(8, 3) = image.pixel(9, 3) = ivra::RGBA{250, 250, 250, 255};
    image.pixel(4, 2) = ivra::RGBA{140, 130, 120, 255}; // within the step of its neighbours
    const std::vector<box2i> found = isolatedPixels(image);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], box2i(2, 2, 3, 3));
    EXPECT_EQ(found[1], box2i(2, 5, 3, 6));
}

struct Board
{
    const char* name;
    std::vector<std::pair<int, int>> clicks; // cells, left button
};

struct State
{
    const char* name;
    float value; // every parameter with a control, from the host
    Board board;
};

const State kStates[] = {
    {"every control at its minimum, the board lit", 0.0f, {"lit", {}}},
    {"every control at its maximum, the board lit", 1.0f, {"lit", {}}},
    {"every control at its minimum, cell (2, 2) dark", 0.0f, {"(2, 2) clicked", {{2, 2}}}},
    {"every control at its maximum, cell (2, 2) dark", 1.0f, {"(2, 2) clicked", {{2, 2}}}},
    {"the corners clicked", 0.0f, {"corners", {{0, 0}, {5, 0}, {0, 2}, {5, 2}}}},
    {"a checkerboard", 1.0f, {"checkerboard", {{0, 0}, {2, 0}, {4, 0}, {1, 1}, {3, 1}, {5, 1}, {0, 2}, {2, 2}, {4, 2}}}},
    {"the middle row clicked", 0.0f, {"middle row", {{1, 1}, {4, 1}}}},
    {"the board dark", 1.0f,
     {"dark", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}}},
};

class EditorSparkles : public ::testing::TestWithParam<size_t>
{
};

TEST_P(EditorSparkles, NoPixelStandsApartFromItsNeighbours)
{
    const State& s = kStates[GetParam()];
    editortest::HeadlessEditor<NullHost> e;
    for (int p = 0; p <= kestrune::paramPlacebo; ++p)
        e.client->setParameterFromHost(p, s.value);
    kestrune::BowGame& game = *e.gui->bowGame;
    for (const auto& [column, row] : s.board.clicks) {
        e.window().mouseMove(game.position.min.x() + game.gridOffsetX() + column * 15 + 7,
                             game.position.min.y() + game.gridOffsetY() + row * 15 + 7);
        e.window().mouseDown(MouseButton::left);
        e.window().mouseUp(MouseButton::left);
    }
    e.window().mouseMove(-1, -1);
    e.tick(200); // the switch and the bubbles settle

    // A full repaint: what every way of reaching this state shows.
    ivra::Image<ivra::RGBA> full(KestruneGUI::kWidth, KestruneGUI::kHeight);
    e.gui->windowListener().onResized(KestruneGUI::kWidth, KestruneGUI::kHeight);
    e.gui->setDirty();
    e.gui->recomputeDirtyAreas();
    e.gui->windowListener().onDraw(full.toRef(), WindowPixelFormat::RGBA);

    const std::vector<box2i> found = isolatedPixels(full);
    std::ostringstream where;
    for (size_t i = 0; i < found.size() && i < 8; ++i) {
        const ivra::RGBA p = full.pixel(found[i].min.x(), found[i].min.y());
        where << " (" << found[i].min.x() << "," << found[i].min.y() << ") RGB " << int(p.r) << "," << int(p.g)
              << "," << int(p.b) << ";";
    }
    EXPECT_TRUE(found.empty()) << s.name << ": " << found.size() << " isolated pixels:" << where.str();
}

INSTANTIATE_TEST_SUITE_P(States, EditorSparkles, ::testing::Range<size_t>(0, std::size(kStates)),
                         [](const auto& info) { return "state" + std::to_string(info.param); });

} // namespace
