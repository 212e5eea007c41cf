#pragma once
// bowgame: a small lights-out puzzle of 6 x 3 cells. A left click toggles a cell and its four
// neighbours, any other button lights the whole board again. A board all lit or all dark is
// solved and drawn as one closed block. Tied to no parameter; its state is not saved.

#include "ivra/graphics/image.h"
#include "vexal/gui/element.h"

#include <span>

namespace kestrune {

class BowGame : public vexal::UIElement
{
public:
    static constexpr int kColumns = 6;
    static constexpr int kRows = 3;
    static constexpr int kCell = 15; // pixels from one cell to the next
    static constexpr int kStride = 15; // row length of the state arrays

    // Starts with every cell lit.
    explicit BowGame(vexal::UIContext& context);

    // Window thread, element coordinates.
    bool onMouseClick(int x, int y, vexal::MouseButton button, bool isDoubleClick,
                      vexal::MouseState mstate) override;
    void onMouseMove(int x, int y, int dx, int dy, vexal::MouseState mstate) override;
    void onMouseExit() override;
    // Renderer worker thread: every cell into all three layers, nothing between them.
    void onDraw(ivra::ImageRef<ivra::RGBA> diffuse, ivra::ImageRef<ivra::L16> depth,
                ivra::ImageRef<ivra::RGBA> material, std::span<const nxm::box2i> dirtyRects) override;

    // The board's top-left corner in element coordinates, centring it in the position.
    virtual int gridOffsetX() const;
    virtual int gridOffsetY() const;
    // Cells off the board are ignored.
    virtual void toggleCell(int column, int row);
    virtual void setHighlight(int column, int row);
    virtual void resetBoard();
    virtual void clearHighlight();
    virtual bool allOff() const;
    virtual bool allOn() const;

    bool isLit(int column, int row) const { return lit_[row * kStride + column]; }
    bool isHighlighted(int column, int row) const { return highlighted_[row * kStride + column]; }

private:
    static bool onBoard(int column, int row) { return column >= 0 && column < kColumns && row >= 0 && row < kRows; }
    // The cell under an element point; may be off the board.
    void cellAt(int x, int y, int& column, int& row) const;

    bool lit_[kStride * kStride] = {};
    bool highlighted_[kStride * kStride] = {};
};

} // namespace kestrune
