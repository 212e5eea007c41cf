#include "vexal/gui/layerchanges.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vexal {
namespace {

using ivra::L16;
using ivra::RGBA;

struct Editor
{
    LayerPyramids layers;
    Editor(int w, int h)
    {
        layers.diffuse.size(5, w, h);
        layers.depth.size(4, w, h);
        layers.material.size(0, w, h);
    }
};

std::vector<box2i> boxes(std::span<const box2i> s) { return {s.begin(), s.end()}; }

struct CellCase
{
    const char* name;
    std::function<void(LayerPyramids&)> draw;
    std::vector<box2i> diffuse, depth, material;
};

// Within the area drawn (10, 5)-(90, 45) of a 100 x 50 editor, cells of 32 x 16 pixels from
// the area's corner: (10, 5), (42, 5), (74, 5), then rows at 21 and 37.
const CellCase kCells[] = {
    {"nothing changes", [](LayerPyramids&) {}, {}, {}, {}},
    {"one texel of each layer",
     [](LayerPyramids& l) {
         l.diffuse.level(0).pixel(12, 6) = RGBA{1, 2, 3, 4};
         l.depth.level(0).pixel(50, 30) = L16{7};
         l.material.level(0).pixel(89, 44) = RGBA{0, 0, 0, 255};
     },
     {box2i(12, 6, 13, 7)},
     {box2i(50, 30, 51, 31)},
     {box2i(89, 44, 90, 45)}},
    {"a thin line across the area gives one small box per cell",
     [](LayerPyramids& l) {
         for (int x = 10; x < 90; ++x)
             l.diffuse.level(0).pixel(x, 25) = RGBA{200, 0, 0, 255};
     },
     {box2i(10, 25, 42, 26), box2i(42, 25, 74, 26), box2i(74, 25, 90, 26)},
     {},
     {}},
    {"a change outside the area drawn is not looked at",
     [](LayerPyramids& l) { l.diffuse.level(0).pixel(95, 48) = RGBA{9, 9, 9, 9}; }, {}, {}, {}},
    {"the same value written again is no change",
     [](LayerPyramids& l) { l.depth.level(0).pixel(20, 20) = L16{0}; }, {}, {}, {}},
};

class ChangedCells : public ::testing::TestWithParam<CellCase>
{
};

TEST_P(ChangedCells, AreTheBoundingBoxesOfEachCellsChanges)
{
    const CellCase& c = GetParam();
    Editor e(100, 50);
    const box2i areas[] = {box2i(10, 5, 90, 45)};
    LayerChanges changes;
    changes.saveBefore(e.layers, areas, true);
    c.draw(e.layers);
    changes.findAfter(e.layers, areas);
    EXPECT_TRUE(changes.compared());
    EXPECT_EQ(boxes(changes.diffuse()), c.diffuse);
    EXPECT_EQ(boxes(changes.depth()), c.depth);
    EXPECT_EQ(boxes(changes.material()), c.material);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedCells, ::testing::ValuesIn(kCells));

// Without comparing (everything is relit), every area drawn counts as changed, clamped to the
// layers; unsized layers change nothing.
TEST(LayerChanges, WithoutComparingTheAreasDrawnAreTheChanges)
{
    Editor e(100, 50);
    const box2i areas[] = {box2i(-5, -5, 20, 20), box2i(90, 40, 120, 60)};
    LayerChanges changes;
    changes.saveBefore(e.layers, areas, false);
    changes.findAfter(e.layers, areas);
    EXPECT_FALSE(changes.compared());
    const std::vector<box2i> clamped = {box2i(0, 0, 20, 20), box2i(90, 40, 100, 50)};
    EXPECT_EQ(boxes(changes.diffuse()), clamped);
    EXPECT_EQ(boxes(changes.depth()), clamped);
    EXPECT_EQ(boxes(changes.material()), clamped);

    LayerPyramids unsized;
    changes.saveBefore(unsized, areas, true);
    changes.findAfter(unsized, areas);
    EXPECT_FALSE(changes.compared());
    EXPECT_TRUE(changes.diffuse().empty());
}

// The pyramid is made again only where level 0 changed, to what a whole regeneration gives,
// and the levels' changes that lighting reads are recorded: a colour under alpha 0 is unseen
// by the glow, which reads the diffuse levels premultiplied.
TEST(LayerChanges, PyramidsAreMadeOverTheChangesAndRecordWhatLightingSees)
{
    Editor e(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            e.layers.diffuse.level(0).pixel(x, y) = RGBA{uint8_t(x * 2), uint8_t(y * 3), 50, uint8_t(x < 48 ? 0 : 255)};
            e.layers.depth.level(0).pixel(x, y) = L16{uint16_t(x * 300 + y * 7)};
        }
    e.layers.diffuse.generateMipmaps(MipmapQuality::boxAlphaCov);
    // The pipeline's own qualities, over everything, as the first paint makes them.
    {
        LayerChanges first;
        const box2i all[] = {box2i(0, 0, 96, 64)};
        first.saveBefore(e.layers, all, false);
        first.findAfter(e.layers, all);
        AlignedBuffer<box2i> d, z;
        for (const box2i& r : first.diffuse())
            d.pushBack(r);
        for (const box2i& r : first.depth())
            z.pushBack(r);
        first.updateDiffusePyramid(e.layers.diffuse, d);
        first.updateDepthPyramid(e.layers.depth, z);
        EXPECT_TRUE(first.diffuseLevels().empty()) << "nothing is recorded without comparing";
    }
    struct Step
    {
        box2i area;
        RGBA colour;
        bool seen;
    };
    for (const Step s : {Step{box2i(10, 10, 14, 12), RGBA{255, 255, 255, 0}, false},
                         Step{box2i(60, 30, 61, 31), RGBA{0, 0, 255, 255}, true}}) {
        LayerChanges changes;
        const box2i areas[] = {s.area};
        changes.saveBefore(e.layers, areas, true);
        for (int y = s.area.min.y(); y < s.area.max.y(); ++y)
            for (int x = s.area.min.x(); x < s.area.max.x(); ++x)
                e.layers.diffuse.level(0).pixel(x, y) = s.colour;
        changes.findAfter(e.layers, areas);
        ASSERT_EQ(boxes(changes.diffuse()), std::vector<box2i>{s.area});
        AlignedBuffer<box2i> d;
        d.pushBack(s.area);
        changes.updateDiffusePyramid(e.layers.diffuse, d);
        if (!s.seen) {
            EXPECT_TRUE(changes.diffuseLevels().empty());
        } else {
            ASSERT_FALSE(changes.diffuseLevels().empty());
            EXPECT_EQ(changes.diffuseLevels()[0].level, 1);
            EXPECT_TRUE(changes.diffuseLevels()[0].area.contains(nxm::makeVec2i(30, 15)));
        }
        for (const LevelArea& t : changes.diffuseLevels())
            EXPECT_FALSE(t.area.empty());
    }
    // What the updates made equals making every level from scratch with the same filters.
    MipmapRGBA whole;
    whole.size(5, 96, 64);
    ivra::copyBytes(whole.level(0).scanline(0), e.layers.diffuse.level(0).scanline(0), size_t(96 * 64) * sizeof(RGBA));
    for (int L = 1; L < whole.numLevels(); ++L)
        whole.generateLevel(L, diffuseQuality(L), box2i(0, 0, whole.level(L).width(), whole.level(L).height()));
    for (int L = 1; L < whole.numLevels(); ++L)
        for (int y = 0; y < whole.level(L).height(); ++y)
            for (int x = 0; x < whole.level(L).width(); ++x)
                ASSERT_EQ(whole.level(L).pixel(x, y), e.layers.diffuse.level(L).pixel(x, y)) << L << ":" << x << "," << y;
}

struct MergeCase
{
    std::vector<box2i> in, out;
};

class MergeOverlapping : public ::testing::TestWithParam<MergeCase>
{
};

// Overlapping boxes merge where their union costs no more than the two apart.
TEST_P(MergeOverlapping, MergesWhereTheUnionCostsNoMore)
{
    AlignedBuffer<box2i> b;
    for (const box2i& r : GetParam().in)
        b.pushBack(r);
    mergeOverlapping(b);
    EXPECT_EQ(boxes(b.elements()), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeOverlapping,
    ::testing::Values(MergeCase{{box2i(0, 0, 10, 10), box2i(5, 0, 15, 10)}, {box2i(0, 0, 15, 10)}},
                      MergeCase{{box2i(0, 0, 10, 10), box2i(20, 0, 30, 10)}, {box2i(0, 0, 10, 10), box2i(20, 0, 30, 10)}},
                      // An L of two thin boxes: their union would cost far more.
                      MergeCase{{box2i(0, 0, 40, 2), box2i(0, 0, 2, 40)}, {box2i(0, 0, 40, 2), box2i(0, 0, 2, 40)}},
                      // A chain merges step by step.
                      MergeCase{{box2i(0, 0, 10, 10), box2i(8, 0, 18, 10), box2i(16, 0, 26, 10)}, {box2i(0, 0, 26, 10)}},
                      MergeCase{{}, {}}));

} // namespace
} // namespace vexal
