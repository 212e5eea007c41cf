// The background artwork is drawn by resources/make_artwork.py around the rows of kControls
// as controls.h writes them (the suite's kestrune_artwork_matches_controls holds the images
// to the script): every widget of the editor must sit on the rectangle the script reads for
// it, or a control moved in the editor lights a well, a slot or a bubble's lid that is not
// there.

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

// The rectangles of kControls as the script reads them: each row's line, its control's
// rectangle and then its bubble's, four numbers to a rectangle; the control's first.
struct ScriptRows
{
    std::vector<std::string> controls, hints;
};

ScriptRows rowsAsTheScriptReadsThem(const std::string& header)
{
    const size_t start = header.find("kControls[] = {");
    const size_t end = header.find("\n};", start);
    if (start == std::string::npos || end == std::string::npos)
        throw std::runtime_error("no kControls table in controls.h");
    ScriptRows rows;
    size_t line = header.find('\n', start);
    while (line < end) {
        const size_t next = header.find('\n', line + 1);
        const std::string row = header.substr(line + 1, next - line - 1);
        line = next;
        std::vector<int> numbers;
        for (size_t at = row.find("Rect{"); at != std::string::npos; at = row.find("Rect{", at + 1)) {
            size_t i = at + 5;
            for (int k = 0; k < 4; ++k) {
                size_t used = 0;
                numbers.push_back(std::stoi(row.substr(i), &used));
                i += used + 2; // ", "
            }
        }
        if (numbers.size() != 4 && numbers.size() != 8)
            throw std::runtime_error("a kControls row the script cannot read: " + row);
        rows.controls.push_back(text(box2i(numbers[0], numbers[1], numbers[2], numbers[3])));
        if (numbers.size() == 8)
            rows.hints.push_back(text(box2i(numbers[4], numbers[5], numbers[6], numbers[7])));
    }
    return rows;
}

template <typename W>
std::vector<std::string> positionsOf(const std::vector<W*>& widgets)
{
    std::vector<std::string> out;
    for (const W* w : widgets)
        out.push_back(text(w->position));
    return out;
}

struct ArtworkLayout : ::testing::Test
{
    ScriptRows rows;
    std::unique_ptr<KestruneClient> client = vexal::makeClient<KestruneClient>();
    KestruneGUI* gui = nullptr;

    void SetUp() override
    {
        const std::vector<uint8_t> bytes =
            testsupport::readFileBytes(testsupport::sourcePath("src/source/controls.h"));
        rows = rowsAsTheScriptReadsThem(std::string(bytes.begin(), bytes.end()));
        gui = static_cast<KestruneGUI*>(client->ensureGraphics());
    }
};

// The children in their order are the rows, then the bubbles of the rows that have one.
TEST_F(ArtworkLayout, EveryWidgetSitsWhereTheArtworkDrewIt)
{
    std::vector<std::string> drawn = rows.controls;
    drawn.insert(drawn.end(), rows.hints.begin(), rows.hints.end());
    std::vector<std::string> placed;
    for (const auto& child : gui->children)
        placed.push_back(text(child->position));
    EXPECT_EQ(placed, drawn);
    EXPECT_EQ(positionsOf(gui->hints), rows.hints);
}

} // namespace
