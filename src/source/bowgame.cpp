/*
 * Plays and draws a 6 x 3 lights-out board centred in the element. The mouse handlers change two
 * flag arrays, lit_ and highlighted_, indexed row * kStride + column, and mark the element dirty.
 * onDraw later reads those arrays and paints every cell into the depth, material and diffuse
 * layers. Points are mapped to a cell by cellAt, and the plus pattern kPlus is applied through
 * toggleCell and setHighlight, which drop cells off the board.
 */
#include "source/bowgame.h"

#include "ivra/graphics/draw.h"

namespace kestrune {

namespace {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

constexpr RGBA kCellMaterial{0, 255, 255, 255};
constexpr RGBA kSolvedHover{255, 245, 225, 43};
constexpr RGBA kHighlightLit{255, 205, 155, 63};
constexpr RGBA kHighlightDark{162, 125, 75, 58};
constexpr RGBA kLit{255, 245, 235, 23};
constexpr RGBA kDark{128, 118, 108, 13};
constexpr L16 kLitDepth{30000};
constexpr L16 kDarkDepth{0};

// The cell and its four neighbours, in the order they are visited.
constexpr int kPlus[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};

} // namespace

// resetBoard lights every cell and clears the highlight, which gives the starting board.
BowGame::BowGame(vexal::UIContext& context) : UIElement(context) { resetBoard(); }

int BowGame::gridOffsetX() const { return (position.width() - 89) >> 1; }
int BowGame::gridOffsetY() const { return (position.height() - 45) >> 1; }

void BowGame::toggleCell(int column, int row)
{
    // The bounds check makes a plus at an edge touch fewer cells: at (0, 0) it reaches only that
    // cell, (1, 0) and (0, 1).
    if (onBoard(column, row))
        lit_[row * kStride + column] = !lit_[row * kStride + column];
}

void BowGame::setHighlight(int column, int row)
{
    if (onBoard(column, row))
        highlighted_[row * kStride + column] = true;
}

void BowGame::resetBoard()
{
    // Only the kColumns x kRows part of each array is written; the rest of each kStride-long row
    // keeps the false of its initialiser.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            lit_[r * kStride + c] = true;
    clearHighlight();
}

void BowGame::clearHighlight()
{
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            highlighted_[r * kStride + c] = false;
}

// The board counts as solved in either this state or allOn, so onDraw asks both.
bool BowGame::allOff() const
{
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            if (lit_[r * kStride + c])
                return false;
    return true;
}

bool BowGame::allOn() const
{
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            if (!lit_[r * kStride + c])
                return false;
    return true;
}

void BowGame::cellAt(int x, int y, int& column, int& row) const
{
    // Truncating division: up to 14 pixels left of or above the board still count as
    // column 0 or row 0.
    column = (x - gridOffsetX()) / kCell;
    row = (y - gridOffsetY()) / kCell;
}

bool BowGame::onMouseClick(int x, int y, vexal::MouseButton button, bool, vexal::MouseState)
{
    if (button != vexal::MouseButton::left) {
        // Any button other than left relights the whole board.
        resetBoard();
        setDirty();
        return true;
    }
    int column, row;
    cellAt(x, y, column, row);
    if (!onBoard(column, row))
        return true; // still taken: the click starts a drag and gives the focus
    for (const auto& d : kPlus)
        toggleCell(column + d[0], row + d[1]);
    setDirty();
    return true;
}

void BowGame::onMouseMove(int x, int y, int, int, vexal::MouseState)
{
    int column, row;
    cellAt(x, y, column, row);
    // Cleared first so that only the plus under the pointer shows; off the board, nothing is
    // highlighted.
    clearHighlight();
    if (onBoard(column, row))
        for (const auto& d : kPlus)
            setHighlight(column + d[0], row + d[1]);
    setDirty();
}

void BowGame::onMouseExit()
{
    // Leaving the element drops the highlight, which onMouseMove alone would leave standing.
    clearHighlight();
    setDirty();
}

void BowGame::onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                     std::span<const nxm::box2i>)
{
    const bool on = allOn();
    const bool solved = on || allOff();
    // A solved board is drawn without the one-pixel gap, so the cells touch and form one block.
    // Example: column 2 spans ox + 30 to ox + 44 with the gap and ox + 30 to ox + 45 without it.
    const int gap = solved ? 0 : 1;
    const int ox = gridOffsetX(), oy = gridOffsetY();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const int x0 = ox + kCell * c, y0 = oy + kCell * r;
            const int x1 = x0 + kCell - gap, y1 = y0 + kCell - gap;
            const bool lit = isLit(c, r);
            // Once the board is solved the highlight is no longer shown.
            const bool hl = isHighlighted(c, r) && !solved;
            RGBA colour = lit ? kLit : kDark;
            // Hovering over an all-lit board paints every cell in kSolvedHover, in place of its
            // lit colour.
            if (on && isMouseOver())
                colour = kSolvedHover;
            else if (hl)
                colour = lit ? kHighlightLit : kHighlightDark;
            // All three layers get the same rectangle, so each cell's depth, material and colour
            // line up.
            ivra::fillRect(depth, x0, y0, x1, y1, lit ? kLitDepth : kDarkDepth);
            ivra::fillRect(material, x0, y0, x1, y1, kCellMaterial);
            ivra::fillRect(diffuse, x0, y0, x1, y1, colour);
        }
}

} // namespace kestrune
