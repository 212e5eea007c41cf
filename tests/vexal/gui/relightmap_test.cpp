#include "vexal/gui/relightmap.h"

#include "vexal/gui/boxlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexal {
namespace {

using ivra::L16;
using ivra::RGBA;

constexpr int kW = 128, kH = 96;

// Layers whose every pixel is lit, with a relight map over them, and the paint's steps
// as the editor root runs them: save, draw, find, make the pyramids, plan.
struct Rig
{
    LayerPyramids layers;
    LayerChanges changes;
    RelightMap map;
    AlignedBuffer<box2i> relit;
    RelightPlan plan;

    Rig()
    {
        layers.diffuse.size(5, kW, kH);
        layers.depth.size(4, kW, kH);
        layers.material.size(0, kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                layers.material.level(0).pixel(x, y) = RGBA{100, 0, 0, 255};
                layers.diffuse.level(0).pixel(x, y) = RGBA{120, 120, 120, 0};
            }
        map.resize(kW, kH);
    }
    template <typename Draw>
    void paint(box2i area, Draw draw)
    {
        const box2i areas[] = {area};
        changes.saveBefore(layers, areas, !map.relightsEverything());
        draw();
        changes.findAfter(layers, areas);
        AlignedBuffer<box2i> d, z;
        for (const box2i& r : changes.diffuse())
            d.pushBack(r);
        for (const box2i& r : changes.depth())
            z.pushBack(r);
        changes.updateDiffusePyramid(layers.diffuse, d);
        changes.updateDepthPyramid(layers.depth, z);
        const box2i shown[] = {box2i(0, 0, kW, kH)};
        plan = map.plan(changes, layers, shown, relit);
    }
    void paintAll()
    {
        paint(box2i(0, 0, kW, kH), [] {});
    }
    // An emissive texel switched on or off: its own pixel changes, and the glow around it.
    void toggleGlow(int x, int y)
    {
        paint(box2i(x, y, x + 1, y + 1), [&] {
            RGBA& p = layers.diffuse.level(0).pixel(x, y);
            p.a = p.a ? 0 : 255;
        });
    }
    int64_t area(size_t from, size_t to) const
    {
        int64_t n = 0;
        for (size_t k = from; k < to; ++k)
            n += int64_t(relit[k].width()) * relit[k].height();
        return n;
    }
    int64_t fullArea() const { return area(0, plan.fullyRelit); }
    int64_t glowArea() const { return area(plan.fullyRelit, relit.length()); }
    void expectDisjoint() const
    {
        for (size_t i = 0; i < relit.length(); ++i)
            for (size_t j = i + 1; j < relit.length(); ++j)
                ASSERT_TRUE(relit[i].intersection(relit[j]).empty()) << i << " and " << j;
    }
};

// A new map relights all it shows, fully, and keeps no colour until a glow needs one.
TEST(RelightMap, AfterAResizeEverythingShownIsLitFullyAndNothingKept)
{
    Rig r;
    EXPECT_TRUE(r.map.relightsEverything());
    r.paintAll();
    r.expectDisjoint();
    EXPECT_EQ(r.fullArea(), kW * kH);
    EXPECT_EQ(r.glowArea(), 0);
    EXPECT_EQ(r.plan.cost, kW * kH);
    EXPECT_FALSE(r.map.relightsEverything());
    EXPECT_EQ(r.map.keptBytes(), 0u);
}

// A glow change: the first time the blocks round it have nothing kept and are lit fully,
// taking room for their colours; from then on they are lit for the glow alone.
TEST(RelightMap, AGlowIsLitFullyOnceThenFromKeptColours)
{
    Rig r;
    r.paintAll();
    r.toggleGlow(60, 40);
    r.expectDisjoint();
    const int64_t firstFull = r.fullArea();
    EXPECT_GT(firstFull, 400) << "the glow's reach, lit fully";
    EXPECT_EQ(r.glowArea(), 0);
    EXPECT_GT(r.map.keptBytes(), 0u);
    const size_t kept = r.map.keptBytes();
    EXPECT_LT(kept, size_t(kW) * kH * 12) << "room only round the glow";

    r.toggleGlow(60, 40);
    r.expectDisjoint();
    EXPECT_LE(r.fullArea(), 16 * 16) << "only the texel's own neighbourhood";
    EXPECT_EQ(r.fullArea() + r.glowArea(), firstFull);
    EXPECT_LT(r.plan.cost, firstFull);
    EXPECT_EQ(r.map.keptBytes(), kept) << "a steady glow takes no more room";
}

// invalidate: nothing kept is valid and the next plan relights all it shows; a glow after it
// is lit fully again where it was not lit whole since.
TEST(RelightMap, InvalidateRelightsEverythingAndForgetsTheKeptColours)
{
    Rig r;
    r.paintAll();
    r.toggleGlow(60, 40);
    r.toggleGlow(60, 40);
    ASSERT_GT(r.glowArea(), 0);
    const int64_t reach = r.fullArea() + r.glowArea();

    r.map.invalidate();
    EXPECT_TRUE(r.map.relightsEverything());
    r.paint(box2i(0, 0, 8, 8), [] {}); // shows everything; draws one corner
    EXPECT_EQ(r.fullArea(), kW * kH);
    r.toggleGlow(60, 40);
    EXPECT_EQ(r.glowArea(), reach - r.fullArea()) << "kept again by the full lighting of everything";

    // Shown only in part, an invalidated map keeps nothing outside what it lit whole.
    r.map.invalidate();
    const box2i part[] = {box2i(0, 0, 40, 40)};
    const box2i areas[] = {box2i(0, 0, 1, 1)};
    r.changes.saveBefore(r.layers, areas, false);
    r.changes.findAfter(r.layers, areas);
    r.plan = r.map.plan(r.changes, r.layers, part, r.relit);
    EXPECT_EQ(r.fullArea(), 40 * 40);
    r.toggleGlow(60, 40);
    EXPECT_EQ(r.glowArea(), 0);
    EXPECT_EQ(r.fullArea(), reach);
}

// Blocks without a lit pixel show their diffuse colour: a glow alone does not relight them.
TEST(RelightMap, UnlitBlocksAreNotRelitForAGlow)
{
    Rig r;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (x < 56 || x >= 64)
                r.layers.material.level(0).pixel(x, y) = RGBA{0, 0, 0, 0};
    r.paintAll();
    r.toggleGlow(60, 40);
    for (const box2i& b : r.relit.elements()) {
        EXPECT_GE(b.min.x(), 56);
        EXPECT_LE(b.max.x(), 64);
    }
    EXPECT_GT(r.fullArea(), 0);
}

// Plans only within what is shown.
TEST(RelightMap, AreasStayInsideWhatIsShown)
{
    Rig r;
    r.paintAll();
    const box2i shown[] = {box2i(50, 30, 70, 50), box2i(52, 32, 75, 45)};
    const box2i areas[] = {box2i(0, 0, kW, kH)};
    r.layers.depth.level(0).pixel(61, 41) = L16{9000};
    r.changes.saveBefore(r.layers, areas, true);
    r.layers.depth.level(0).pixel(61, 41) = L16{0};
    r.changes.findAfter(r.layers, areas);
    r.plan = r.map.plan(r.changes, r.layers, shown, r.relit);
    ASSERT_GT(r.relit.length(), 0u);
    for (const box2i& b : r.relit.elements())
        EXPECT_TRUE(boundingBox(shown).containsBox(b));
}

TEST(BlockGrid, BlocksAndPixels)
{
    BlockGrid<uint8_t> g;
    g.size(10, 5, 7);
    EXPECT_EQ(g.columns(), 3);
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(g.at(2, 1), 7);
    EXPECT_EQ(BlockGrid<uint8_t>::blocksOf(box2i(3, 4, 9, 5)), box2i(0, 1, 3, 2));
    EXPECT_EQ(BlockGrid<uint8_t>::pixelsOf(2, 1, 10, 5), box2i(8, 4, 10, 5));
}

// A glow alone is lit only where every block of the area keeps colours for layers of this
// size; anything else is lit as asked, or fully.
TEST(LitColours, RelightOfAnArea)
{
    // A 10 x 9 layer: 3 x 3 blocks, the middle one keeping nothing.
    std::vector<float> room(9 * 48);
    std::vector<float*> blocks(9);
    for (size_t b = 0; b < blocks.size(); ++b)
        blocks[b] = b == 4 ? nullptr : room.data() + b * 48;
    const LitColours kept{blocks.data(), 3, 3}, none{};
    const struct
    {
        const char* name;
        LitColours kept;
        box2i area;
        int width, height;
        Relight asked, expected;
    } cases[] = {
        {"full stays full", kept, box2i(0, 0, 4, 4), 10, 9, Relight::full, Relight::full},
        {"none stays none", kept, box2i(4, 4, 8, 8), 10, 9, Relight::none, Relight::none},
        {"kept everywhere", kept, box2i(0, 0, 10, 4), 10, 9, Relight::glowOnly, Relight::glowOnly},
        {"last pixel of a kept block", kept, box2i(3, 3, 4, 4), 10, 9, Relight::glowOnly, Relight::glowOnly},
        {"one pixel in the empty block", kept, box2i(3, 3, 5, 5), 10, 9, Relight::glowOnly, Relight::full},
        {"nothing kept", none, box2i(0, 0, 4, 4), 10, 9, Relight::glowOnly, Relight::full},
        {"kept for a wider layer", kept, box2i(0, 0, 4, 4), 13, 9, Relight::glowOnly, Relight::full},
        {"kept for a lower layer", kept, box2i(0, 0, 4, 4), 10, 8, Relight::glowOnly, Relight::full},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept.relightOf(c.area, c.width, c.height, c.asked), c.expected) << c.name;
}

// The settings lighting reads: any change of one, or a new sky box, is seen once.
TEST(LastLighting, SeesEachChangeOnce)
{
    PBRCompositor c;
    LastLighting s;
    EXPECT_TRUE(s.take(c.settings, 0)) << "the first time";
    EXPECT_FALSE(s.take(c.settings, 0));
    c.settings.light2Color.v[1] += 0.01f;
    EXPECT_TRUE(s.take(c.settings, 0));
    EXPECT_FALSE(s.take(c.settings, 0));
    c.settings.exponentTable[200] = 3.0f;
    EXPECT_TRUE(s.take(c.settings, 0));
    c.setColorCorrection(0.0f, 0.9f, 1.0f);
    EXPECT_TRUE(s.take(c.settings, 0));
    EXPECT_FALSE(s.take(c.settings, 0));
    EXPECT_TRUE(s.take(c.settings, 1)) << "a new sky box";
    EXPECT_FALSE(s.take(c.settings, 1));
}

} // namespace
} // namespace vexal
