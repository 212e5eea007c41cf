/*
 * Tests a 6 by 3 lights puzzle panel, driving it through the fixture's mouse calls in element
 * coordinates and checking cell state, highlight, focus, drag capture and the dirty rectangles
 * drained from the shared UI context. A left click toggles the plus of cells around the one hit,
 * the other buttons relight everything, and pointer motion moves a highlighted plus. The drawn
 * board is checked pixel by pixel on all three layers against marker values that mean untouched.
 */
#include "source/bowgame.h"

#include "support/layers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

using ivra::L16;
using ivra::RGBA;
using kestrune::BowGame;
using nxm::box2i;
using testsupport::Layers;
using testsupport::pullDirty;
using vexal::MouseButton;

using Cell = std::pair<int, int>; // column, row

// Six cells of 15 px pitch make a 90 x 45 board; centred in 104 x 57 it starts (104 - 90) / 2 = 7
// and (57 - 45) / 2 = 6 in.
const box2i kPosition(38, 347, 142, 404); // the editor's, 104 x 57: offsets (7, 6)

// Expected diffuse colours per cell state; kMaterial is the material value each board pixel gets.
constexpr RGBA kLit{255, 245, 235, 23};
constexpr RGBA kDark{128, 118, 108, 13};
constexpr RGBA kSolvedHover{255, 245, 225, 43};
constexpr RGBA kHighlightLit{255, 205, 155, 63};
constexpr RGBA kHighlightDark{162, 125, 75, 58};
constexpr RGBA kMaterial{0, 255, 255, 255};

class Puzzle : public ::testing::Test
{
protected:
    // Placed at kPosition, so window coordinates are element coordinates plus kPosition.min.
    Puzzle() { game.position = kPosition; }

    // A click at element coordinates, through the tree's dispatch.
    bool click(int x, int y, MouseButton b = MouseButton::left, bool isDouble = false)
    {
        return game.mouseClick(kPosition.min.x() + x, kPosition.min.y() + y, b, isDouble, {});
    }
    // Hits the middle of a cell, 7 px into its 15 px pitch past the offset: cell (2, 1) is clicked
    // at (44, 28).
    bool clickCell(int c, int r, MouseButton b = MouseButton::left) { return click(7 + 15 * c + 7, 6 + 15 * r + 7, b); }
    void moveTo(int x, int y) { game.mouseMove(kPosition.min.x() + x, kPosition.min.y() + y, 0, 0, {}); }

    // The unlit cells of the 6 x 3 board, for comparison with an expected set.
    std::set<Cell> darkCells() const
    {
        std::set<Cell> s;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 6; ++c)
                if (!game.isLit(c, r))
                    s.insert({c, r});
        return s;
    }

    vexal::UIContext ctx;
    BowGame game{ctx};
};

TEST_F(Puzzle, StartsAllLitAndCentred)
{
    EXPECT_TRUE(game.allOn());
    EXPECT_FALSE(game.allOff());
    EXPECT_EQ(game.gridOffsetX(), 7);
    EXPECT_EQ(game.gridOffsetY(), 6);
}

struct ToggleCase
{
    int x, y; // element coordinates of the click
    std::set<Cell> toggled;
};

class PuzzleToggle : public Puzzle, public ::testing::WithParamInterface<ToggleCase>
{
};

TEST_P(PuzzleToggle, ALeftClickTogglesThePlusUnderIt)
{
    pullDirty(ctx);
    EXPECT_TRUE(click(GetParam().x, GetParam().y));
    EXPECT_EQ(darkCells(), GetParam().toggled);
    // One dirty rectangle when anything toggled, none for a click that misses the board.
    EXPECT_EQ(pullDirty(ctx).size(), GetParam().toggled.empty() ? 0u : 1u);
    // Taken in every case: the click starts a drag and gives the focus.
    EXPECT_EQ(ctx.dragged(), &game);
    EXPECT_EQ(ctx.focused(), &game);
}

// The cell hit is ((x - 7) / 15, (y - 6) / 15) with truncation: (21, 20) is the gap pixel after
// cell 0, (0, 0) gives -7 / 15 = 0, while (97, 13) falls in column 6 and (44, 51) in row 3, both
// off the board.
INSTANTIATE_TEST_SUITE_P(
    Cells, PuzzleToggle,
    ::testing::Values(ToggleCase{14, 13, {{0, 0}, {1, 0}, {0, 1}}},                       // corner
                      ToggleCase{89, 43, {{5, 2}, {4, 2}, {5, 1}}},                       // far corner
                      ToggleCase{44, 13, {{2, 0}, {1, 0}, {3, 0}, {2, 1}}},               // top edge
                      ToggleCase{14, 28, {{0, 1}, {0, 0}, {0, 2}, {1, 1}}},               // left edge
                      ToggleCase{44, 28, {{2, 1}, {1, 1}, {3, 1}, {2, 0}, {2, 2}}},       // middle
                      ToggleCase{59, 28, {{3, 1}, {2, 1}, {4, 1}, {3, 0}, {3, 2}}},       // middle
                      ToggleCase{21, 20, {{0, 0}, {1, 0}, {0, 1}}},                       // last pixel of cell 0
                      ToggleCase{0, 0, {{0, 0}, {1, 0}, {0, 1}}},                         // truncation: still cell 0
                      ToggleCase{97, 13, {}},                                             // right of the board
                      ToggleCase{103, 56, {}},                                            // bottom right corner
                      ToggleCase{44, 51, {}}));                                           // below the board

TEST_F(Puzzle, TheSameCellTwiceRestoresTheBoard)
{
    clickCell(2, 1);
    ASSERT_FALSE(game.allOn());
    clickCell(2, 1);
    EXPECT_TRUE(game.allOn());
    // A double click is just a second click.
    click(14, 13, MouseButton::left, false);
    // The same cell clicked with isDouble set toggles it back, so the board is whole again.
    click(14, 13, MouseButton::left, true);
    EXPECT_TRUE(game.allOn());
}

class PuzzleReset : public Puzzle, public ::testing::WithParamInterface<MouseButton>
{
};

TEST_P(PuzzleReset, AnyOtherButtonLightsTheBoardAgain)
{
    // Run twice; the second pass darkens the board the first reset relit. (100, 55) lies 93 px
    // into the grid, past its 90.
    for (auto [x, y] : {std::pair{44, 28}, std::pair{100, 55}}) { // on and off the board
        clickCell(0, 0);
        clickCell(3, 1);
        moveTo(44, 28);
        ASSERT_TRUE(game.isHighlighted(2, 1));
        pullDirty(ctx);
        EXPECT_TRUE(click(x, y, GetParam()));
        EXPECT_TRUE(game.allOn());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 6; ++c)
                EXPECT_FALSE(game.isHighlighted(c, r));
        // A single dirty rectangle is expected for the whole reset.
        EXPECT_EQ(pullDirty(ctx).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, PuzzleReset,
                         ::testing::Values(MouseButton::right, MouseButton::middle, MouseButton::x1, MouseButton::x2));

TEST_F(Puzzle, TheHighlightFollowsThePointer)
{
    moveTo(44, 28);
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    std::set<Cell> lit;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            if (game.isHighlighted(c, r))
                lit.insert({c, r});
    EXPECT_EQ(lit, (std::set<Cell>{{2, 1}, {1, 1}, {3, 1}, {2, 0}, {2, 2}}));
    // 100 - 7 = 93 is past the 90 px board, so no cell is highlighted.
    moveTo(100, 20); // off the board, still in the element
    EXPECT_FALSE(game.isHighlighted(2, 1));
    EXPECT_EQ(pullDirty(ctx).size(), 1u);
    moveTo(14, 13);
    ASSERT_TRUE(game.isHighlighted(0, 0));
    // Window point (0, 0) lies before kPosition.min, outside the element.
    game.mouseMove(0, 0, 0, 0, {}); // leaves the element
    EXPECT_FALSE(game.isHighlighted(0, 0));
}

// The board as drawn: the cell (or gap) each element pixel belongs to.
void expectBoard(const Layers& layers, bool solved, const std::function<RGBA(int, int)>& diffuseOf,
                 const std::function<bool(int, int)>& litOf)
{
    for (int y = 0; y < 57; ++y)
        for (int x = 0; x < 104; ++x) {
            // wx, wy are window pixels; gx, gy are board pixels, where each 15 px cell ends in a
            // gap row or column at index 14.
            const int wx = kPosition.min.x() + x, wy = kPosition.min.y() + y;
            const int gx = x - 7, gy = y - 6;
            const bool inBoard = gx >= 0 && gx < 90 && gy >= 0 && gy < 45;
            // Gaps stay undrawn only while unsolved; a solved board is expected to fill them as
            // one block.
            const bool inGap = inBoard && !solved && (gx % 15 == 14 || gy % 15 == 14);
            if (!inBoard || inGap) {
                ASSERT_EQ(layers.diffuse.pixel(wx, wy), Layers::kDiffuseMark) << x << "," << y;
                ASSERT_EQ(layers.depth.pixel(wx, wy), Layers::kDepthMark) << x << "," << y;
                ASSERT_EQ(layers.material.pixel(wx, wy), Layers::kMaterialMark) << x << "," << y;
                continue;
            }
            const int c = gx / 15, r = gy / 15;
            ASSERT_EQ(layers.diffuse.pixel(wx, wy), diffuseOf(c, r)) << x << "," << y;
            // Depth is 30000 under a lit cell and 0 under a dark one.
            ASSERT_EQ(layers.depth.pixel(wx, wy), L16{uint16_t(litOf(c, r) ? 30000 : 0)}) << x << "," << y;
            ASSERT_EQ(layers.material.pixel(wx, wy), kMaterial) << x << "," << y;
        }
}

TEST_F(Puzzle, AllLitIsOneBlockThatGlowsUnderThePointer)
{
    // Layers larger than the element so they reach kPosition.max (142, 404) with margin.
    Layers layers(160, 420);
    layers.render(game);
    expectBoard(layers, true, [](int, int) { return kLit; }, [](int, int) { return true; });

    moveTo(44, 28);
    layers.clear();
    layers.render(game);
    expectBoard(layers, true, [](int, int) { return kSolvedHover; }, [](int, int) { return true; });
}

TEST_F(Puzzle, AllDarkIsOneDarkBlockWithoutHighlight)
{
    // A set of clicks whose pluses cover every cell an odd number of times.
    for (auto [c, r] : {Cell{1, 0}, Cell{2, 0}, Cell{3, 0}, Cell{4, 0}, Cell{1, 1}, Cell{4, 1}, Cell{1, 2},
                        Cell{2, 2}, Cell{3, 2}, Cell{4, 2}})
        clickCell(c, r);
    // The highlight exists here yet must not be drawn on an all-dark board.
    ASSERT_TRUE(game.allOff());
    moveTo(44, 28);
    ASSERT_TRUE(game.isHighlighted(2, 1));
    Layers layers(160, 420);
    layers.render(game);
    expectBoard(layers, true, [](int, int) { return kDark; }, [](int, int) { return false; });
}

TEST_F(Puzzle, UnsolvedCellsHaveGapsAndShowTheHighlight)
{
    clickCell(0, 0); // (0,0), (1,0), (0,1) dark
    // (29 - 7) / 15 = 1 and (13 - 6) / 15 = 0 put the pointer on cell (1, 0).
    moveTo(29, 13);  // plus around (1, 0): (1,0), (0,0), (2,0), (1,1)
    Layers layers(160, 420);
    layers.render(game);
    const std::set<Cell> dark{{0, 0}, {1, 0}, {0, 1}};
    const std::set<Cell> hl{{1, 0}, {0, 0}, {2, 0}, {1, 1}};
    expectBoard(
        layers, false,
        [&](int c, int r) {
            const bool d = dark.count({c, r}) > 0;
            // The highlight colour replaces the plain one, chosen by whether the cell is dark.
            if (hl.count({c, r}))
                return d ? kHighlightDark : kHighlightLit;
            return d ? kDark : kLit;
        },
        [&](int c, int r) { return dark.count({c, r}) == 0; });
}

} // namespace
