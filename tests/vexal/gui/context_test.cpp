/*
 * Tests the dirty-rectangle list and the UI context. The DirtyRectList tests add boxes and check
 * what comes back out in three ways: against fixed expected lists, against a per-pixel coverage
 * Mask after random additions, and with several adder threads racing one puller. The helpers
 * pullAll, Mask and randomBox serve those tests. The UIContext tests cover the default sky image
 * chain, setSkybox moving the image in and rebuilding its levels, empty images being ignored, and
 * the order of drag callbacks, which a logging UIElement subclass records.
 */
#include "vexal/gui/context.h"

#include "vexal/gui/element.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace nxm {
// Declared in namespace nxm so that argument-dependent lookup lets googletest print a failing
// box2i as its min and max points instead of raw bytes.
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace {

using ivra::Image;
using ivra::RGBA;
using nxm::box2i;
using vexal::AlignedBuffer;
using vexal::DirtyRectList;
using vexal::UIContext;
using vexal::UIElement;

// Drains the list into a buffer and copies the result into a vector, so EXPECT_EQ can compare it
// with a brace-built expected list. The list is left empty, as PullAppendsAndEmpties shows.
std::vector<box2i> pullAll(DirtyRectList& list)
{
    AlignedBuffer<box2i> out;
    list.pullAllRectangles(out);
    return {out.elements().begin(), out.elements().end()};
}

// How many rectangles cover each pixel of a canvas.
struct Mask
{
    int size;
    std::vector<int> count;
    explicit Mask(int n) : size(n), count(size_t(n) * size_t(n), 0) {}
    void add(const box2i& r)
    {
        // Both loops are clamped to [0, size), so a box reaching off the canvas counts only its
        // on-canvas pixels. A box with max <= min in either axis adds nothing because its loop
        // never runs. Example: box (38, 0, 45, 1) on a 40 canvas counts only pixels x = 38 and 39
        // of row 0.
        for (int y = std::max(0, r.min.y()); y < std::min(size, r.max.y()); ++y)
            for (int x = std::max(0, r.min.x()); x < std::min(size, r.max.x()); ++x)
                ++count[size_t(y) * size_t(size) + size_t(x)];
    }
};

// Extents run from 0 to canvas / 3 inclusive, so zero-width and zero-height boxes occur on
// purpose. The max corner is clamped to the canvas: for canvas 40, x = 35 with extent 13 gives max
// x 40.
box2i randomBox(std::mt19937& rng, int canvas)
{
    std::uniform_int_distribution<int> pos(0, canvas - 1), ext(0, canvas / 3);
    const int x = pos(rng), y = pos(rng);
    return box2i(x, y, std::min(canvas, x + ext(rng)), std::min(canvas, y + ext(rng)));
}

// ---- DirtyRectList ----

struct DirtyCase
{
    // Becomes the googletest case name through the lambda at the end of the instantiation.
    const char* name;
    std::vector<box2i> added;
    std::vector<box2i> stored; // in stored order
};

class DirtyRectExample : public testing::TestWithParam<DirtyCase> {};

TEST_P(DirtyRectExample, StoredRectangles)
{
    DirtyRectList list;
    for (const box2i& r : GetParam().added)
        list.addRect(r);
    EXPECT_EQ(list.isEmpty(), GetParam().stored.empty());
    EXPECT_EQ(pullAll(list), GetParam().stored);
}

// The cases pin the list's rules. Empty boxes and boxes with max < min are dropped, and a box
// equal to or inside stored ones adds nothing. A box that covers stored ones replaces them. A
// partly overlapping new box is stored whole after the older ones, which are trimmed to their
// parts outside it. For example, the square (0,0,100,100) hit by (50,50,150,150) keeps the strip
// (0,0,100,50) and the piece (0,50,50,100).
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyRectExample,
    testing::Values(
        DirtyCase{"emptyChangesNothing", {box2i(5, 5, 5, 50), box2i(5, 5, 50, 5)}, {}},
        DirtyCase{"unsortedCoversNothing", {box2i(50, 50, 10, 10), box2i(0, 0, 4, 4)}, {box2i(0, 0, 4, 4)}},
        DirtyCase{"sameTwiceStoredOnce", {box2i(1, 2, 3, 4), box2i(1, 2, 3, 4)}, {box2i(1, 2, 3, 4)}},
        DirtyCase{"coverTwoLeavesOnlyNew",
                  {box2i(0, 0, 10, 10), box2i(20, 20, 30, 30), box2i(0, 0, 40, 40)},
                  {box2i(0, 0, 40, 40)}},
        DirtyCase{"cornerOverlapCutsOlder",
                  {box2i(0, 0, 100, 100), box2i(50, 50, 150, 150)},
                  {box2i(0, 0, 100, 50), box2i(0, 50, 50, 100), box2i(50, 50, 150, 150)}},
        DirtyCase{"insideStoresNothing", {box2i(0, 0, 100, 100), box2i(20, 20, 40, 40)}, {box2i(0, 0, 100, 100)}},
        DirtyCase{"barThroughSquareKeepsItsSides",
                  {box2i(10, 10, 20, 20), box2i(12, 0, 14, 30)},
                  {box2i(10, 10, 12, 20), box2i(14, 10, 20, 20), box2i(12, 0, 14, 30)}},
        DirtyCase{"bottomBiteLeavesAU",
                  {box2i(0, 0, 30, 30), box2i(5, 5, 25, 40)},
                  {box2i(0, 0, 30, 5), box2i(0, 5, 5, 30), box2i(25, 5, 30, 30), box2i(5, 5, 25, 40)}}),
    [](const testing::TestParamInfo<DirtyCase>& info) { return std::string(info.param.name); });

// After every addition the stored rectangles are non-empty, pairwise disjoint and cover
// exactly the pixels added so far.
TEST(DirtyRectList, RandomAdditionsKeepADisjointExactCover)
{
    // A fixed seed makes any failing trial and step reproducible from the printed numbers.
    std::mt19937 rng(2024);
    constexpr int canvas = 40;
    for (int trial = 0; trial < 150; ++trial) {
        DirtyRectList list;
        Mask added(canvas);
        for (int k = 0; k < 30; ++k) {
            const box2i r = randomBox(rng, canvas);
            list.addRect(r);
            added.add(r);
            AlignedBuffer<box2i> stored;
            // Pulling empties the list, which is why each pulled rectangle is added back in the
            // loop below. Since the pieces are disjoint, re-adding them must leave the same cover
            // for the next step.
            list.pullAllRectangles(stored);
            Mask cover(canvas);
            for (const box2i& s : stored.elements()) {
                ASSERT_FALSE(s.empty());
                ASSERT_TRUE(s.isSorted());
                cover.add(s);
                list.addRect(s); // put it back for the next round
            }
            // A count above 1 would mean two stored rectangles overlap. Comparing "covered" with
            // "added" per pixel proves the cover is exact, with nothing lost and nothing extra.
            for (size_t i = 0; i < cover.count.size(); ++i) {
                ASSERT_LE(cover.count[i], 1) << "trial " << trial << " step " << k << " pixel " << i;
                ASSERT_EQ(cover.count[i] > 0, added.count[i] > 0) << "trial " << trial << " step " << k;
            }
        }
    }
}

// Pulling appends after what the target already holds rather than clearing it, in stored order. It
// also empties the list, so a second pull adds nothing and the length stays 3.
TEST(DirtyRectList, PullAppendsAndEmpties)
{
    DirtyRectList list;
    list.addRect(box2i(0, 0, 2, 2));
    list.addRect(box2i(5, 5, 6, 6));
    AlignedBuffer<box2i> target;
    target.pushBack(box2i(9, 9, 10, 10));
    list.pullAllRectangles(target);
    EXPECT_EQ(std::vector<box2i>(target.elements().begin(), target.elements().end()),
              (std::vector<box2i>{box2i(9, 9, 10, 10), box2i(0, 0, 2, 2), box2i(5, 5, 6, 6)}));
    EXPECT_TRUE(list.isEmpty());
    list.pullAllRectangles(target);
    EXPECT_EQ(target.length(), 3u);
}

// Several threads add while another keeps pulling: every pulled batch is disjoint, and
// all batches together cover exactly what was added.
TEST(DirtyRectList, ConcurrentAddsAndPullsLoseNothing)
{
    constexpr int canvas = 64, adders = 4, perAdder = 400;
    DirtyRectList list;
    std::vector<std::vector<box2i>> work(adders);
    std::mt19937 rng(77);
    // All boxes and the expected Mask are built up front on this thread, so the random generator
    // and Mask are never touched concurrently.
    Mask added(canvas);
    for (auto& w : work) {
        for (int k = 0; k < perAdder; ++k) {
            w.push_back(randomBox(rng, canvas));
            added.add(w.back());
        }
    }

    // Counts adders still running; each decrements only after its last addRect.
    std::atomic<int> running{adders};
    Mask pulled(canvas);
    // Written only by the puller and read after join, as is the pulled Mask.
    bool batchesDisjoint = true;
    std::thread puller([&] {
        AlignedBuffer<box2i> batch;
        for (;;) {
            // The flag is read before pulling. If it is already zero, every addRect has finished,
            // so this pull collects the remainder. Reading it after the pull could exit with
            // additions still unpulled.
            const bool last = running.load() == 0; // after the adders finished, one final pull
            batch.clear();
            list.pullAllRectangles(batch);
            Mask m(canvas);
            for (const box2i& r : batch.elements()) {
                m.add(r);
                pulled.add(r);
            }
            // Disjointness is required only within one batch; a region pulled earlier may be added
            // and pulled again later.
            for (int c : m.count)
                batchesDisjoint = batchesDisjoint && c <= 1;
            if (last)
                break;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < adders; ++t) {
        threads.emplace_back([&, t] {
            for (const box2i& r : work[size_t(t)]) {
                // isEmpty is called between additions only so it also runs concurrently with
                // addRect and pullAllRectangles; its result is unused.
                list.addRect(r);
                (void)list.isEmpty();
            }
            running.fetch_sub(1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The puller leaves only after its final pull, so the list must be empty below.
    puller.join();

    EXPECT_TRUE(batchesDisjoint);
    EXPECT_TRUE(list.isEmpty());
    for (size_t i = 0; i < added.count.size(); ++i)
        ASSERT_EQ(pulled.count[i] > 0, added.count[i] > 0) << "pixel " << i;
}

// ---- UIContext ----

TEST(UIContext, StartsWithABlackSkyOfElevenLevels)
{
    // The default sky is 1024 wide and halves down to width 1: 1024, 512, ..., 1 is 11 levels.
    // Levels 0, 5 and 10 are checked to be all zero.
    UIContext ctx;
    ASSERT_EQ(ctx.skybox().numLevels(), 11);
    EXPECT_EQ(ctx.skybox().level(0).width(), 1024);
    EXPECT_EQ(ctx.skybox().level(10).width(), 1);
    for (int l : {0, 5, 10})
        for (const RGBA& p : ctx.skybox().level(l).pixelSpan())
            ASSERT_EQ(p, (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(ctx.focused(), nullptr);
    EXPECT_EQ(ctx.dragged(), nullptr);
    EXPECT_TRUE(ctx.dirtyList().isEmpty());
}

TEST(UIContext, SetSkyboxTakesTheImageAndRegeneratesLevels)
{
    UIContext ctx;
    Image<RGBA> sky(96, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x)
            sky.pixel(x, y) = RGBA{uint8_t(x * 2), uint8_t(y * 6), 77, 255};
    // Captured before the move; level 0 still using this storage shows setSkybox takes over the
    // pixels instead of copying them.
    const RGBA* storage = sky.pixels();
    ctx.setSkybox(std::move(sky));
    // Level 1 is expected to average each 2x2 block with rounding, adding 2 before shifting right
    // by 2. For pixel (1, 2), red is (4+6+4+6+2)>>2 = 5 and green is (24+24+30+30+2)>>2 = 27.
    const auto& m = ctx.skybox();
    ASSERT_EQ(m.numLevels(), 6); // 96x40 48x20 24x10 12x5 6x2 3x1
    EXPECT_EQ(m.level(0).pixels(), storage);
    EXPECT_EQ(m.level(5).width(), 3);
    EXPECT_EQ(m.level(5).height(), 1);
    // Level 1 pixel (1, 2) is the box average of level-0 columns 2-3 and rows 4-5.
    EXPECT_EQ(m.level(1).pixel(1, 2), (RGBA{uint8_t((4 + 6 + 4 + 6 + 2) >> 2), uint8_t((24 + 24 + 30 + 30 + 2) >> 2),
                                            77, 255}));
    // A constant channel stays constant through every level.
    for (int l = 1; l < m.numLevels(); ++l)
        for (const RGBA& p : m.level(l).pixelSpan())
            ASSERT_EQ(p.b, 77) << "level " << l;
}

TEST(UIContext, EmptySkyImageKeepsTheCurrentSky)
{
    UIContext ctx;
    // 8x8 gives the chain 8, 4, 2, 1, so 4 levels.
    ctx.setSkybox(Image<RGBA>(8, 8));
    ASSERT_EQ(ctx.skybox().numLevels(), 4);
    // Images with a zero width or height are ignored, so the 8x8 sky and its levels stay.
    ctx.setSkybox(Image<RGBA>(0, 0));
    ctx.setSkybox(Image<RGBA>(16, 0));
    EXPECT_EQ(ctx.skybox().numLevels(), 4);
    EXPECT_EQ(ctx.skybox().level(0).width(), 8);
}

// An empty image before any sky box was set leaves the black default; a set sky box is not
// replaced by the default afterwards.
TEST(UIContext, EmptySkyImageFirstLeavesTheBlackDefault)
{
    UIContext ctx;
    ctx.setSkybox(Image<RGBA>(0, 0));
    ASSERT_EQ(ctx.skybox().numLevels(), 11);
    EXPECT_EQ(ctx.skybox().level(0).width(), 1024);
    EXPECT_EQ(ctx.skybox().level(0).pixel(1023, 1023), (RGBA{0, 0, 0, 0}));

    UIContext set;
    Image<RGBA> sky(2, 2);
    sky.pixel(1, 1) = RGBA{5, 6, 7, 8};
    set.setSkybox(std::move(sky));
    // Reads through a const reference so the const skybox accessor is exercised too.
    const UIContext& view = set;
    ASSERT_EQ(view.skybox().numLevels(), 2);
    EXPECT_EQ(view.skybox().level(0).pixel(1, 1), (RGBA{5, 6, 7, 8}));
}

// Logs "name.begin" and "name.stop" from the drag callbacks so the test can check their order.
// log_ is a reference, so the vector must outlive the probe.
class DragProbe : public UIElement
{
public:
    DragProbe(UIContext& ctx, std::vector<std::string>& log, std::string name)
        : UIElement(ctx), log_(log), name_(std::move(name))
    {
    }
    void onBeginDrag() override { log_.push_back(name_ + ".begin"); }
    void onStopDrag() override { log_.push_back(name_ + ".stop"); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(UIContext, DraggingHandsOverInOrder)
{
    UIContext ctx;
    std::vector<std::string> log;
    DragProbe a(ctx, log, "A"), b(ctx, log, "B");
    ctx.stopDragging(); // nothing dragged: nothing happens
    ctx.beginDragging(&a);
    EXPECT_EQ(ctx.dragged(), &a);
    // Starting a drag while another element is dragged stops the old one first, giving A.stop
    // before B.begin.
    ctx.beginDragging(&b);
    EXPECT_EQ(ctx.dragged(), &b);
    ctx.stopDragging();
    // The second stopDragging finds nothing dragged and logs nothing, as the expected log shows.
    ctx.stopDragging();
    EXPECT_EQ(ctx.dragged(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"A.begin", "A.stop", "B.begin", "B.stop"}));
    // Focus is independent of dragging and is not cleared by it.
    ctx.setFocused(&a);
    ctx.beginDragging(&b);
    ctx.stopDragging();
    EXPECT_EQ(ctx.focused(), &a);
}

} // namespace
