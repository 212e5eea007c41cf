#pragma once
// Which pixels a paint lights again, and how: the areas to show, and what changed in the
// layers, marked in a map of small blocks that then gives disjoint rectangles at once.
//
// The relight cache. For some blocks the map keeps the colour of every lit pixel before its
// glow, as the pixel's last full lighting left it (three floats a pixel, and three more for
// the mended colour of a pixel whose highlight may be mended); a pixel whose glow alone has
// changed is lit again from there at a fraction of the cost.
// - What it holds: kept colours only for blocks that once needed a glow alone; such a block
//   gets its storage then, so only the blocks near a changing glow cost memory.
// - When a block is valid: a full lighting covered the whole block since it got its storage,
//   and since then nothing that lighting reads except the glow has changed without the
//   block being lit fully again. A paint lights fully every pixel whose diffuse colour,
//   material, depth neighbourhood or depth pyramid samples changed, so the layers keep a
//   valid block valid.
// - What invalidates it: `invalidate`, when a setting that lighting reads changes (the
//   compositor's settings, the sky box), and `resize` (new, blank layers). Both also make the
//   next plan light everything it shows fully and look at every block's material again.

#include "nxm/math/box.h"
#include "vexal/core/alignedbuf.h"
#include "vexal/gui/compositor.h"
#include "vexal/gui/layerchanges.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexal {

// How much of its lighting a pixel needs again; the larger wins.
enum class Relight : uint8_t
{
    none = 0,
    // The kept colour plus the glow: only for pixels whose glow alone has changed since
    // their last full lighting, and whose block keeps colours that are valid (see above).
    glowOnly = 1,
    // Every step; keeps each pixel's colour before the glow where LitColours has room.
    full = 2,
};

// The colour of lit pixels before their glow, three floats a pixel (after a block's colours,
// its mended ones: mendedOf), as the last full lighting of each pixel left it, kept per block
// of kBlock x kBlock pixels: blocks[by * columns + bx] holds block (bx, by) row by row, or is
// null where that block keeps none. Lighting reads far
// more than the glow does, so a pixel whose only change since is its glow is lit again from
// here at a fraction of the cost.
struct LitColours
{
    static constexpr int kBlock = 4;
    float* const* blocks = nullptr;
    int columns = 0;
    int rows = 0;

    // Pixel (x, y)'s three floats, or null where its block keeps none. x, y >= 0.
    float* at(int x, int y) const
    {
        const unsigned ux = unsigned(x), uy = unsigned(y), k = unsigned(kBlock);
        float* b = blocks[size_t(uy / k) * size_t(columns) + size_t(ux / k)];
        return b ? b + size_t((uy % k) * k + ux % k) * 3 : nullptr;
    }
    // The three floats after at(x, y)'s block colours: the pixel's mended colour before its
    // glow, its first a NaN where the highlight is the formula's alone.
    static float* mendedOf(float* at) { return at + kMended; }
    static constexpr int kMended = kBlock * kBlock * 3;
    // The floats of one block's storage.
    static constexpr int kBlockFloats = kBlock * kBlock * 6;
    // Whether these are the blocks of a width x height layer.
    bool covers(int width, int height) const
    {
        return blocks && columns == (width + kBlock - 1) / kBlock && rows == (height + kBlock - 1) / kBlock;
    }
    // How the non-empty area `a` of a width x height layer is lit when `asked`: a glow alone
    // needs kept colours in every block of the area, and is lit fully without them.
    Relight relightOf(box2i a, int width, int height, Relight asked) const;
};

// One value per block of kBlock x kBlock pixels of a width x height image, rows of blocks
// top to bottom; the last column and row of blocks may reach past the image.
template <typename T>
class BlockGrid
{
public:
    static constexpr int kBlock = LitColours::kBlock;

    // Every block set to `value`.
    void size(int width, int height, T value)
    {
        columns_ = (std::max(width, 0) + kBlock - 1) / kBlock;
        rows_ = (std::max(height, 0) + kBlock - 1) / kBlock;
        cells_.assign(size_t(columns_) * size_t(rows_), value);
    }
    void fill(T value) { std::fill(cells_.begin(), cells_.end(), value); }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    T* row(int by) { return cells_.data() + size_t(by) * size_t(columns_); }
    const T* row(int by) const { return cells_.data() + size_t(by) * size_t(columns_); }
    T& at(int bx, int by) { return row(by)[bx]; }
    const T& at(int bx, int by) const { return row(by)[bx]; }
    T* data() { return cells_.data(); }

    // The blocks that a non-empty box of pixels with non-negative coordinates meets, as a box
    // of block coordinates.
    static box2i blocksOf(box2i r)
    {
        return box2i(r.min.x() / kBlock, r.min.y() / kBlock, (r.max.x() - 1) / kBlock + 1,
                     (r.max.y() - 1) / kBlock + 1);
    }
    // The pixels of block (bx, by) inside a width x height image.
    static box2i pixelsOf(int bx, int by, int width, int height)
    {
        return box2i(bx * kBlock, by * kBlock, std::min((bx + 1) * kBlock, width), std::min((by + 1) * kBlock, height));
    }

private:
    int columns_ = 0, rows_ = 0;
    std::vector<T> cells_;
};

// What a plan hands to the lighting; the areas themselves go into the caller's list.
struct RelightPlan
{
    size_t fullyRelit = 0; // the first this many areas are lit fully, the others for a glow
    int64_t cost = 0;      // of the lighting, in pixels lit fully
};

// The level-0 pixels of a w x h layer whose bilinear sample of the level reads a texel of t;
// the level is levelW x levelH.
box2i pixelsSampling(box2i t, int level, int levelW, int levelH, int w, int h);

// A highlight is mended only on a pixel that stands apart from its 8 neighbours as they are
// lit, so whatever changes a pixel's lighting reaches its neighbours' too.
inline box2i withNeighbours(box2i r) { return box2i(r.min.x() - 1, r.min.y() - 1, r.max.x() + 1, r.max.y() + 1); }

// The change of one depth texel reaches the 5 x 5 neighbourhood of the normals and the pixels
// whose shadow march (ten steps up and right) passes over it, and their neighbours.
inline box2i depthNeighbourhood(box2i r)
{
    return withNeighbours(box2i(r.min.x() - 10, r.min.y() - 2, r.max.x() + 2, r.max.y() + 10));
}

// The pixels whose lighting may read anything inside r, in any layer or pyramid level,
// clamped to the layers' level 0; only the depth neighbourhood while they are not sized.
box2i lightReach(box2i r, const LayerPyramids& layers, int width, int height);

// What lighting reads besides the layers, as the last paint lit with it: the compositor's
// settings and the sky box (by its count of changes).
class LastLighting
{
public:
    // Takes the settings and the sky box's count; answers whether they differ from those
    // taken last (always, the first time).
    bool take(const LightingSettings& settings, uint32_t skyboxChanges);

private:
    bool taken_ = false;
    LightingSettings settings_{};
    uint32_t skyboxChanges_ = 0;
};

class RelightMap
{
public:
    // Forgets every mark and kept colour: the layers are new. Allocates.
    void resize(int width, int height);
    // Every kept colour is invalid, and the next plan relights everything it shows. Keeps
    // the storage.
    void invalidate();
    // Whether the next plan relights everything it shows (the changes need not be compared).
    bool relightsEverything() const { return everything_; }

    // Empties `relit`, then appends this paint's disjoint areas to light, within the bounding
    // box of `shown`: the blocks lit fully first, then those lit for their glow alone. With
    // everything to relight, all of `shown` fully; otherwise what `changes` reach.
    // Allocates only when a block first needs kept colours.
    RelightPlan plan(const LayerChanges& changes, const LayerPyramids& layers, std::span<const box2i> shown,
                     AlignedBuffer<box2i>& relit);

    // The kept colours, for the lighting of the plan's areas.
    LitColours keptColours() { return LitColours{kept_.data(), kept_.columns(), kept_.rows()}; }
    // Bytes of kept colours held, for the memory the cache costs.
    size_t keptBytes() const { return pages_.size() * kPageBlocks * kBlockFloats * sizeof(float); }

private:
    static constexpr int kBlock = LitColours::kBlock;
    static constexpr size_t kBlockFloats = size_t(LitColours::kBlockFloats);
    static constexpr size_t kPageBlocks = 64;

    // Brings litPixels_ up to date with the material layer.
    void markLitPixels(const LayerChanges& changes, const ivra::Image<ivra::RGBA>& material);
    void mark(box2i r, Relight how);
    void markChanges(const LayerChanges& changes, const LayerPyramids& layers);
    // Settles each marked block by what its pixels are lit for and what it keeps; answers
    // the cost of lighting them.
    int64_t settleMarks();
    // Storage for one block's kept colours, taken from the pages.
    float* storageFor();
    // Appends to relit the blocks marked `how` as rectangles, row by row, clipped to shown.
    void collectRuns(Relight how, box2i shown, AlignedBuffer<box2i>& relit);

    int width_ = 0, height_ = 0;
    bool everything_ = true;
    // This paint's relighting of each block.
    BlockGrid<Relight> relight_;
    // Whether any pixel of the block is lit (has a physical amount).
    BlockGrid<uint8_t> litPixels_;
    // Whether the block's kept colours are valid.
    BlockGrid<uint8_t> valid_;
    // The block's kept colours, or null while it has none.
    BlockGrid<float*> kept_;
    std::vector<std::unique_ptr<float[]>> pages_;
    size_t pageUsed_ = kPageBlocks;
    box2i marked_;     // bounds every block marked this paint, while any is
    bool any_ = false; // whether any block is marked
    box2i shownBox_;
    std::vector<size_t> openRects_, nextRects_; // rectangles that the last block row extended
};

} // namespace vexal
