#include "vexal/gui/graphics.h"
#include "vexal/gui/graphics_fixture.h"

#include "vexal/gui/boxlist.h"

#include "imgfile/png.h"
#include "support/files.h"
#include "vexal/gui/compositor_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexal {

namespace {

using namespace graphicstest;

// Plays the window's part on the root's listener, the way a window does it at a timer
// tick: collect, ask for the rectangle to invalidate, and paint when there is one, into a
// back buffer of its own (allocated, with onResized, at the first paint).
struct TestWindow
{
    explicit TestWindow(GUIGraphics& root) : listener(root.windowListener()), width(root.width()), height(root.height()) {}

    // Answers the rectangle that was invalidated.
    nxm::box2i tickAndPaint()
    {
        listener.onAnimate(0.015, 0.015);
        listener.recomputeDirtyAreas();
        const nxm::box2i dirty = listener.getDirtyRectangle();
        if (dirty.empty())
            return dirty;
        if (backBuffer.width() != width || backBuffer.height() != height) {
            backBuffer = ivra::Image<ivra::RGBA>(width, height);
            listener.onResized(width, height);
        }
        listener.onDraw(backBuffer.toRef(), WindowPixelFormat::RGBA);
        return dirty;
    }

    IWindowListener& listener;
    int width, height;
    ivra::Image<ivra::RGBA> backBuffer;
};

// What opening the editor does to the tree, with the test as its window.
TestWindow open(GUIGraphics& e)
{
    e.reflow(box2i(0, 0, e.width(), e.height()));
    e.setDirty();
    return TestWindow(e);
}


// ---- collecting and growing the areas ----

TEST(GUIGraphics, DirtyToDisplayRectGrowsByTheMarginInsideTheWindow)
{
    TestEditor e(666, 412);
    struct Case
    {
        int margin;
        box2i in, out;
    } cases[] = {
        {20, box2i(0, 0, 10, 10), box2i(0, 0, 30, 30)},
        {20, box2i(650, 400, 666, 412), box2i(630, 380, 666, 412)},
        {20, box2i(100, 100, 110, 120), box2i(80, 80, 130, 140)},
        {0, box2i(5, 6, 7, 8), box2i(5, 6, 7, 8)},
        {20, box2i(-50, -50, 700, 500), box2i(0, 0, 666, 412)},
        // Near the int limits the margin must not wrap round: far right stays empty.
        {20, box2i(INT32_MAX - 5, 0, INT32_MAX, 4), box2i(INT32_MAX - 25, 0, 666, 24)},
    };
    for (const Case& c : cases) {
        e.setUpdateMargin(c.margin);
        const box2i got = e.dirtyToDisplayRect(c.in);
        EXPECT_EQ(got.min.x(), c.out.min.x());
        EXPECT_EQ(got.min.y(), c.out.min.y());
        EXPECT_EQ(got.max.x(), c.out.max.x());
        EXPECT_EQ(got.max.y(), c.out.max.y());
    }
}

TEST(GUIGraphics, NothingDirtyGivesAnEmptyRectangle)
{
    TestEditor e(64, 48);
    e.windowListener().recomputeDirtyAreas();
    EXPECT_FALSE(e.windowListener().isUIDirty());
    EXPECT_TRUE(e.windowListener().getDirtyRectangle().empty());
}

TEST(GUIGraphics, AreasOfSeveralCollectionsBeforeOnePaintAddUp)
{
    DrawLog log;
    TestEditor e(200, 120, &log);
    Plate& a = e.add(box2i(10, 10, 30, 30), RGBA{200, 0, 0, 0});
    Plate& b = e.add(box2i(150, 80, 170, 100), RGBA{0, 200, 0, 0});
    TestWindow win = open(e);
    win.tickAndPaint();
    log.clear();

    a.setDirty();
    EXPECT_TRUE(e.isUIDirty());
    e.windowListener().recomputeDirtyAreas();
    EXPECT_FALSE(e.isUIDirty());
    b.setDirty();
    e.windowListener().recomputeDirtyAreas();
    ASSERT_EQ(e.rectsToUpdate().size(), 2u);
    // The rectangle to invalidate covers both batches with their margins.
    const box2i dirty = e.windowListener().getDirtyRectangle();
    EXPECT_TRUE(dirty.containsBox(box2i(0, 0, 50, 50)));
    EXPECT_TRUE(dirty.containsBox(box2i(130, 60, 190, 120)));
    EXPECT_TRUE(box2i(0, 0, 200, 120).containsBox(dirty));
    // A collection with nothing new still answers what waits for the paint.
    e.windowListener().recomputeDirtyAreas();
    EXPECT_EQ(e.windowListener().getDirtyRectangle(), dirty);

    e.windowListener().onDraw(win.backBuffer.toRef(), WindowPixelFormat::RGBA);
    ASSERT_EQ(log.of(&a).size(), 1u);
    ASSERT_EQ(log.of(&b).size(), 1u);
    EXPECT_EQ(log.of(&a)[0].width(), 20);
    EXPECT_EQ(log.of(&b)[0].width(), 20);
    EXPECT_TRUE(e.rectsToUpdate().empty()) << "a paint forgets what it drew";
    e.windowListener().recomputeDirtyAreas();
    EXPECT_TRUE(e.windowListener().getDirtyRectangle().empty());
}

// A hidden window collects at every tick and paints nothing: what it gathers stays bounded,
// still covers every area, and the paint once it is shown again matches a full repaint.
TEST(GUIGraphics, AreasGatheredWithoutAPaintStayBoundedAndCoverEverything)
{
    TestEditor e(200, 120);
    Plate& a = e.add(box2i(10, 10, 30, 30), RGBA{200, 0, 0, 0});
    Plate& b = e.add(box2i(150, 80, 170, 100), RGBA{0, 200, 0, 0});
    TestWindow win = open(e);
    win.tickAndPaint();

    for (int tick = 0; tick < 200; ++tick) {
        a.colour = RGBA{uint8_t(tick), 0, 0, 0};
        b.colour = RGBA{0, uint8_t(tick), 0, 0};
        for (int k = 0; k < 5; ++k)
            e.uiContext().dirtyList().addRect(box2i(10 + k, 10 + k % 3, 12 + k, 12 + k % 3));
        a.setDirty();
        b.setDirty();
        e.windowListener().recomputeDirtyAreas();
        ASSERT_LE(e.rectsToUpdate().size(), 260u) << tick;
    }
    const box2i dirty = e.windowListener().getDirtyRectangle();
    EXPECT_TRUE(dirty.containsBox(box2i(10, 10, 30, 30)));
    EXPECT_TRUE(dirty.containsBox(box2i(150, 80, 170, 100)));

    e.windowListener().onDraw(win.backBuffer.toRef(), WindowPixelFormat::RGBA);
    TestWindow fresh = open(e); // a back buffer of its own: everything repainted
    fresh.tickAndPaint();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_TRUE(same(win.backBuffer.pixel(x, y), fresh.backBuffer.pixel(x, y))) << x << "," << y;
}

// ---- only what is dirty is drawn, relit and shown ----

TEST(GUIGraphics, OnlyDirtyAreasAreRedrawnAndRelit)
{
    DrawLog log;
    TestEditor e(240, 160, &log);
    Plate& a = e.add(box2i(20, 20, 60, 60), RGBA{200, 40, 40, 0});
    Plate& b = e.add(box2i(150, 90, 174, 130), RGBA{40, 200, 40, 0}); // 24 wide
    TestWindow win = open(e);
    const box2i first = win.tickAndPaint();
    EXPECT_EQ(first.width(), 240);
    EXPECT_EQ(first.height(), 160);
    EXPECT_EQ(log.of(&a).size(), 1u);
    EXPECT_EQ(log.of(&b).size(), 1u);

    // Paint a marker over the whole window: what the next paint does not touch keeps it.
    const RGBA marker{1, 2, 3, 4};
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x)
            win.backBuffer.pixel(x, y) = marker;
    log.clear();

    b.on = true;
    b.setDirty();
    const box2i shown = win.tickAndPaint();
    EXPECT_TRUE(log.of(&a).empty()) << "an element outside the dirty area was drawn";
    ASSERT_EQ(log.of(&b).size(), 1u);
    EXPECT_EQ(log.of(&b)[0].width(), 24);
    EXPECT_EQ(log.of(&b)[0].height(), 40);
    // The root draws only its share under the dirty area.
    for (const box2i& r : log.of(&e)) {
        EXPECT_TRUE(box2i(150, 90, 174, 130).containsBox(r));
    }
    // Shown: at least the area grown by the margin of 20, inside the window.
    EXPECT_TRUE(shown.containsBox(box2i(130, 70, 194, 150)));
    EXPECT_TRUE(box2i(0, 0, 240, 160).containsBox(shown));
    // Only the plate's colour changed, and a colour on a pixel without glow lights that
    // pixel alone: the plate is relit, rounded out to the 4-pixel blocks of the relit map,
    // and nothing else.
    const box2i plate(150, 90, 174, 130), relit(148, 88, 176, 132);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const nxm::vec2i p = nxm::makeVec2i(x, y);
            if (plate.contains(p)) {
                ASSERT_FALSE(same(win.backBuffer.pixel(x, y), marker)) << x << "," << y;
            } else if (!relit.contains(p)) {
                ASSERT_TRUE(same(win.backBuffer.pixel(x, y), marker)) << x << "," << y;
            }
        }
    // Only the tiles of the relit area were composited, 64 x 32 at most.
    for (const box2i& t : e.tilesToComposite()) {
        EXPECT_LE(t.width(), 64);
        EXPECT_LE(t.height(), 32);
        EXPECT_TRUE(relit.containsBox(t));
    }

    log.clear();
    EXPECT_TRUE(win.tickAndPaint().empty()) << "a steady frame shows nothing";
    EXPECT_TRUE(log.draws.empty());
}

TEST(GUIGraphics, IncrementalFramesMatchAFullRepaint)
{
    // Redrawing only the dirty areas, with the mipmaps updated only over them, must give
    // the picture that painting everything from scratch gives.
    TestEditor e(200, 130);
    buildSmallEditor(e);
    Plate& extra = e.add(box2i(120, 90, 180, 120), RGBA{60, 200, 160, 0});
    TestWindow win = open(e);
    win.tickAndPaint();
    extra.on = true;
    extra.setDirty();
    win.tickAndPaint();
    static_cast<Plate&>(*e.children[1]).on = true;
    e.children[1]->setDirty();
    win.tickAndPaint();

    TestEditor fresh(200, 130);
    buildSmallEditor(fresh);
    fresh.add(box2i(120, 90, 180, 120), RGBA{60, 200, 160, 0}).on = true;
    static_cast<Plate&>(*fresh.children[1]).on = true;
    TestWindow freshWin = open(fresh);
    freshWin.tickAndPaint();

    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_TRUE(same(win.backBuffer.pixel(x, y), freshWin.backBuffer.pixel(x, y))) << x << "," << y;
}

// A sky box of a colour ramp; `turn` picks another one.
ivra::Image<RGBA> rampSky(int turn)
{
    ivra::Image<RGBA> sky(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            sky.pixel(x, y) = turn ? RGBA{uint8_t(4 * x), uint8_t(255 - 8 * y), 90, 255}
                                   : RGBA{uint8_t(250 - 2 * x), 140, uint8_t(6 * y), 255};
    return sky;
}

// A change of what lighting reads besides the layers, made between two paints.
struct LightingChange
{
    const char* name;
    std::function<void(GUIGraphics&)> make;
};

const LightingChange kLightingChanges[] = {
    {"light 1", [](GUIGraphics& e) { e.compositor().settings.light1Color = nxm::vec3f{{0.5f, 0.1f, 0.1f}}; }},
    {"light 2", [](GUIGraphics& e) { e.compositor().settings.light2Dir = nxm::vec3f{{0.0f, 0.0f, 1.0f}}; }},
    {"light 3", [](GUIGraphics& e) { e.compositor().settings.light3Color = nxm::vec3f{{0.1f, 0.9f, 0.2f}}; }},
    {"the ambient light", [](GUIGraphics& e) { e.compositor().settings.ambientLight = 0.35f; }},
    {"the sky box's amount", [](GUIGraphics& e) { e.compositor().settings.skyboxAmount = 1.5f; }},
    {"the colour correction", [](GUIGraphics& e) { e.compositor().setColorCorrection(0.1f, 0.7f, 1.2f); }},
    {"the sky box", [](GUIGraphics& e) { e.uiContext().setSkybox(rampSky(1)); }},
};

class LightingChanges : public ::testing::TestWithParam<size_t>
{
};

// The small editor with a metal plate, whose light reads the sky box, and an emissive dot
// whose glow changes when it is clicked.
void buildLitEditor(TestEditor& e)
{
    buildSmallEditor(e);
    e.uiContext().setSkybox(rampSky(0));
    e.add(box2i(150, 80, 190, 120), RGBA{200, 200, 210, 0}, 22000, RGBA{30, 255, 120, 255});
    e.add(box2i(40, 100, 46, 106), RGBA{40, 250, 90, 200}, 21000);
}

// Paint, change the setting, mark the whole editor dirty, paint: the picture of an editor
// opened with that setting. Then the glow of the dot changes, relit from what was kept.
TEST_P(LightingChanges, AreLitByThePaintAfterThem)
{
    const LightingChange& change = kLightingChanges[GetParam()];
    TestEditor e(200, 130);
    buildLitEditor(e);
    Plate& dot = static_cast<Plate&>(*e.children.back());
    TestWindow win = open(e);
    win.tickAndPaint();
    for (int i = 0; i < 2; ++i) { // the glow changes twice: the second is lit from kept colours
        dot.on = !dot.on;
        dot.setDirty();
        win.tickAndPaint();
    }
    change.make(e);
    e.setDirty();
    win.tickAndPaint();

    TestEditor fresh(200, 130);
    buildLitEditor(fresh);
    change.make(fresh);
    TestWindow freshWin = open(fresh);
    freshWin.tickAndPaint();
    int stale = 0;
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x)
            stale += !same(win.backBuffer.pixel(x, y), freshWin.backBuffer.pixel(x, y));
    EXPECT_EQ(stale, 0) << change.name << ": pixels of the old lighting";

    dot.on = !dot.on;
    dot.setDirty();
    win.tickAndPaint();
    static_cast<Plate&>(*fresh.children.back()).on = dot.on;
    fresh.children.back()->setDirty();
    freshWin.tickAndPaint();
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_TRUE(same(win.backBuffer.pixel(x, y), freshWin.backBuffer.pixel(x, y)))
                << change.name << ", then a glow: " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Settings, LightingChanges, ::testing::Range<size_t>(0, std::size(kLightingChanges)));

// Without a paint between them, a change and its undoing leave nothing to relight, but
// relightAll asks for it whatever the settings.
TEST(GUIGraphics, RelightAllRelightsEverythingShownAtTheNextPaint)
{
    TestEditor e(200, 130);
    buildLitEditor(e);
    TestWindow win = open(e);
    win.tickAndPaint();
    e.setDirty();
    win.tickAndPaint();
    EXPECT_TRUE(e.rectsToDisplayDisjointed().empty()) << "a redraw of the same picture relights nothing";
    e.relightAll();
    e.setDirty();
    win.tickAndPaint();
    EXPECT_EQ(boundingBox(e.rectsToDisplayDisjointed()), box2i(0, 0, 200, 130));
    int64_t area = 0;
    for (const box2i& r : e.rectsToDisplayDisjointed())
        area += int64_t(r.width()) * r.height();
    EXPECT_EQ(area, 200 * 130);
}

// Blends its colour over its whole view at every draw, whatever it is asked to draw, as
// the stock widgets do.
class Glaze : public UIElement
{
public:
    Glaze(UIContext& c, RGBA colour, uint8_t glow) : UIElement(c), colour(colour), glow(glow) {}
    void reflow(box2i) override {} // keeps the place it was given
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16>, ImageRef<RGBA>, std::span<const box2i>) override
    {
        for (int y = 0; y < diffuse.h; ++y)
            for (int x = 0; x < diffuse.w; ++x) {
                RGBA& p = diffuse.scanline(y)[x];
                p = RGBA{uint8_t((p.r + colour.r) / 2), uint8_t((p.g + colour.g) / 2), uint8_t((p.b + colour.b) / 2),
                         glow};
            }
    }
    RGBA colour;
    uint8_t glow;
};

// A glaze of no glow at `at`, a child of the editor drawn after the others.
Glaze& addGlaze(TestEditor& e, RGBA colour, box2i at)
{
    auto glaze = std::make_unique<Glaze>(e.uiContext(), colour, 0);
    Glaze& g = *glaze;
    g.parent = &e;
    e.children.push_back(std::move(glaze));
    g.position = at;
    return g;
}

// The screen of an editor after its steps against the same editor painted from nothing.
void expectSameAsFullRepaint(GUIGraphics& e, TestWindow& win)
{
    ivra::Image<RGBA> full(e.width(), e.height());
    e.windowListener().onResized(e.width(), e.height());
    e.setDirty();
    e.windowListener().recomputeDirtyAreas();
    e.windowListener().onDraw(full.toRef(), WindowPixelFormat::RGBA);
    for (int y = 0; y < e.height(); ++y)
        for (int x = 0; x < e.width(); ++x)
            ASSERT_TRUE(same(win.backBuffer.pixel(x, y), full.pixel(x, y))) << x << "," << y;
}

TEST(GUIGraphics, AnElementThatADirtyAreaCutsIntoIsRedrawnWholeOnItsBackground)
{
    DrawLog log;
    TestEditor e(160, 100, &log);
    buildSmallEditor(e);
    addGlaze(e, RGBA{250, 30, 30, 0}, box2i(20, 20, 70, 60));
    Plate& over = e.add(box2i(50, 40, 110, 80), RGBA{30, 30, 250, 0});
    TestWindow win = open(e);
    win.tickAndPaint();
    log.clear();

    over.on = true;
    over.setDirty();
    win.tickAndPaint();
    // The root restored the glaze's whole area, not only the part under the plate.
    bool wholeGlaze = false;
    for (const box2i& r : log.of(&e))
        wholeGlaze = wholeGlaze || r.containsBox(box2i(20, 20, 70, 60));
    EXPECT_TRUE(wholeGlaze);
    expectSameAsFullRepaint(e, win);
}

TEST(GUIGraphics, AGlowChangeIsRelitAsFarAsItsLightReaches)
{
    TestEditor e(240, 160);
    buildSmallEditor(e);
    Glaze& g = addGlaze(e, RGBA{250, 250, 200, 0}, box2i(100, 70, 104, 74));
    TestWindow win = open(e);
    win.tickAndPaint();
    for (uint8_t glow : {uint8_t(255), uint8_t(90), uint8_t(0)}) {
        SCOPED_TRACE(int(glow));
        g.glow = glow;
        g.setDirty();
        const box2i shown = win.tickAndPaint();
        // The glow's mipmap levels reach much further than the margin.
        EXPECT_TRUE(shown.containsBox(box2i(60, 30, 144, 114)));
        expectSameAsFullRepaint(e, win);
    }
}

// ---- runs of elements drawn together ----

TEST(DrawRunLength, GrowsOverDisjointElementsAndStopsAtAnOverlap)
{
    UIContext ctx;
    std::vector<std::unique_ptr<UIElement>> owned;
    auto make = [&](box2i p) {
        owned.push_back(std::make_unique<UIElement>(ctx));
        owned.back()->position = p;
        return owned.back().get();
    };
    UIElement* root = make(box2i(0, 0, 666, 412));
    UIElement* a = make(box2i(0, 0, 10, 10));
    UIElement* b = make(box2i(10, 0, 20, 10)); // touches a: no common pixel
    UIElement* c = make(box2i(5, 5, 15, 15));  // overlaps a
    UIElement* empty = make(box2i(3, 3, 3, 3));

    std::vector<UIElement*> list = {root, a, b, c};
    EXPECT_EQ(drawRunLength(list, 0), 1u) << "the root is alone";
    EXPECT_EQ(drawRunLength(list, 1), 2u) << "a and b together, c ends the run";
    EXPECT_EQ(drawRunLength(list, 3), 1u);
    EXPECT_EQ(drawRunLength(list, 4), 0u);
    std::vector<UIElement*> withEmpty = {a, empty, c};
    EXPECT_EQ(drawRunLength(withEmpty, 0), 2u) << "an empty position meets nothing";

    std::vector<UIElement*> many = {root};
    for (int k = 0; k < 33; ++k)
        many.push_back(make(box2i(k * 20, 0, k * 20 + 10, 10)));
    EXPECT_EQ(drawRunLength(many, 1), 32u);
    EXPECT_EQ(drawRunLength(many, 33), 1u) << "the 33rd starts a run of its own";
}

// Overlapping elements are never drawn at the same time; disjoint ones are, when there
// are workers. Each draw checks the set of elements drawing at that moment.
class Watched : public UIElement
{
public:
    struct Shared
    {
        std::mutex m;
        std::vector<const Watched*> drawing;
        std::vector<std::vector<const Watched*>> runsSeen;
        int overlapsSeen = 0;
        size_t mostAtOnce = 0;
    };
    Watched(UIContext& c, Shared& s, box2i p) : UIElement(c), shared(s) { position = p; }
    void reflow(box2i) override {}
    void onDraw(ImageRef<RGBA>, ImageRef<L16>, ImageRef<RGBA>, std::span<const box2i>) override
    {
        {
            std::lock_guard<std::mutex> lock(shared.m);
            for (const Watched* w : shared.drawing)
                if (!w->position.intersection(position).empty())
                    ++shared.overlapsSeen;
            shared.drawing.push_back(this);
            shared.mostAtOnce = std::max(shared.mostAtOnce, shared.drawing.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(shared.m);
        shared.drawing.erase(std::find(shared.drawing.begin(), shared.drawing.end(), this));
    }
    Shared& shared;
};

TEST(GUIGraphics, OverlappingElementsAreNeverDrawnTogether)
{
    Watched::Shared shared;
    TestEditor e(300, 200);
    // Rows of disjoint tiles, each row overlapped by a wide bar below it in the list.
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 6; ++k) {
            auto w = std::make_unique<Watched>(e.uiContext(), shared, box2i(k * 40, row * 60, k * 40 + 30, row * 60 + 30));
            e.children.push_back(std::move(w));
        }
        e.children.push_back(
            std::make_unique<Watched>(e.uiContext(), shared, box2i(0, row * 60 + 20, 300, row * 60 + 40)));
    }
    auto negative = std::make_unique<Watched>(e.uiContext(), shared, box2i(0, 0, 300, 200));
    negative->zOrder = -1; // drawn before the root, alone
    e.children.push_back(std::move(negative));
    TestWindow win = open(e);
    win.tickAndPaint();
    EXPECT_EQ(shared.overlapsSeen, 0);
    if (e.workerPool().numWorkers() > 0) {
        EXPECT_GT(shared.mostAtOnce, 1u) << "disjoint elements were not drawn in parallel";
    }
}

TEST(GUIGraphics, NegativeZOrderIsDrawnBeforeTheRootWhichCoversIt)
{
    DrawLog log;
    TestEditor e(100, 80, &log);
    Plate& under = e.add(box2i(10, 10, 40, 40), RGBA{255, 0, 0, 0});
    under.zOrder = -1;
    TestWindow win = open(e);
    win.tickAndPaint();
    ASSERT_GE(log.draws.size(), 2u);
    EXPECT_EQ(log.draws.front().first, &under);
    // The checkerboard is grey: no red pixel is left.
    const ivra::Image<RGBA>& diffuse = e.diffuseMap().level(0);
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x)
            ASSERT_EQ(diffuse.pixel(x, y).r, diffuse.pixel(x, y).g) << x << "," << y;
}

// ---- the layers and the pyramids ----

TEST(GUIGraphics, ResizeSizesThePyramidsAndReflowsTheRoot)
{
    TestEditor e(666, 412);
    e.windowListener().onResized(666, 412);
    EXPECT_EQ(e.diffuseMap().numLevels(), 6);
    EXPECT_EQ(e.depthMap().numLevels(), 5);
    EXPECT_EQ(e.materialMap().numLevels(), 1);
    EXPECT_EQ(e.diffuseMap().level(5).width(), 666 >> 5);
    EXPECT_EQ(e.position.max.x(), 666);
    EXPECT_EQ(e.position.max.y(), 412);
    int w = 0, h = 0;
    e.windowListener().onResized(300, 200);
    e.getGUISize(w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(e.depthMap().level(0).width(), 300);
}

TEST(GUIGraphics, PyramidsFollowTheDirtyAreasLikeAFullRegeneration)
{
    TestEditor e(200, 130);
    buildSmallEditor(e);
    TestWindow win = open(e);
    win.tickAndPaint();
    static_cast<Plate&>(*e.children[3]).on = true; // the emissive dot
    e.children[3]->setDirty();
    win.tickAndPaint();

    // Regenerate copies of level 0 over the whole pyramid and compare every level.
    compositortest::Layers full(200, 130);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 200; ++x) {
            full.diffuseAt(x, y) = e.diffuseMap().level(0).pixel(x, y);
            full.depthAt(x, y) = e.depthMap().level(0).pixel(x, y).l;
        }
    full.regenerate();
    for (int L = 1; L < 6; ++L)
        for (int y = 0; y < full.diffuse.level(L).height(); ++y)
            for (int x = 0; x < full.diffuse.level(L).width(); ++x)
                ASSERT_TRUE(same(full.diffuse.level(L).pixel(x, y), e.diffuseMap().level(L).pixel(x, y)))
                    << "diffuse level " << L << " at " << x << "," << y;
    for (int L = 1; L < 5; ++L)
        for (int y = 0; y < full.depth.level(L).height(); ++y)
            for (int x = 0; x < full.depth.level(L).width(); ++x)
                ASSERT_EQ(full.depth.level(L).pixel(x, y).l, e.depthMap().level(L).pixel(x, y).l)
                    << "depth level " << L << " at " << x << "," << y;
}

// ---- the whole pipeline against a picture ----

// A 160 x 96 test editor through the whole pipeline (elements, disjoint areas, pyramids,
// lighting in tiles on the pool), against tests/vexal/gui/golden/graphics_editor.png.
// The reference was checked in two ways: here, every pixel equals lighting the same layers
// with one compositeTile call over the whole window after a full pyramid regeneration
// (so tiling, parallel drawing and the area lists change nothing), and by eye (the four
// plates on the grey checkerboard, lit from the upper right with shadows to the lower
// left, the unlit yellow plate flat, a glow round the red dot).
// KES_UPDATE_GOLDEN=1 writes a new reference.
TEST(GUIGraphicsGolden, SmallEditorMatchesTheReference)
{
    TestEditor e(160, 96);
    buildSmallEditor(e);
    compositortest::editorLighting(e.compositor());
    TestWindow win = open(e);
    win.tickAndPaint();

    compositortest::Layers direct(160, 96);
    compositeInOneCall(e, WindowPixelFormat::RGBA, direct);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_TRUE(same(win.backBuffer.pixel(x, y), direct.window.pixel(x, y))) << x << "," << y;

    const auto pixels = win.backBuffer.pixelSpan();
    const std::span<const uint8_t> bytes(&pixels[0].r, pixels.size() * 4);
    const std::vector<uint8_t> png = imgfile::writePngToMemory(160, 96, bytes, 4);
    const std::string path = testsupport::sourcePath("tests/vexal/gui/golden/graphics_editor.png");
    if (const char* update = std::getenv("KES_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    const imgfile::DecodedImage reference = imgfile::readPngFromMemory(testsupport::readFileBytes(path), 4);
    ASSERT_EQ(reference.w, 160);
    ASSERT_EQ(reference.h, 96);
    // One unit of slack per byte for a different libm's pow or exp.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_NEAR(int(bytes[i]), int(reference.pixels[i]), 1) << "byte " << i;
}

// ---- input ----

class KeyTaker : public UIElement
{
public:
    KeyTaker(UIContext& c, bool answer, std::vector<std::string>& calls, std::string name)
        : UIElement(c), answer(answer), calls(calls), name(std::move(name))
    {
    }
    bool onKeyDown(Key) override
    {
        calls.push_back(name);
        return answer;
    }
    bool onKeyUp(Key) override
    {
        calls.push_back(name + " up");
        return answer;
    }
    bool answer;
    std::vector<std::string>& calls;
    std::string name;
};

TEST(GUIGraphics, KeysGoToTheFocusedElementFirst)
{
    std::vector<std::string> calls;
    TestEditor e(100, 100);
    auto taker = std::make_unique<KeyTaker>(e.uiContext(), true, calls, "focused");
    KeyTaker* focused = taker.get();
    e.children.push_back(std::move(taker));
    e.children.push_back(std::make_unique<KeyTaker>(e.uiContext(), false, calls, "other"));
    e.uiContext().setFocused(focused);

    EXPECT_TRUE(e.windowListener().onKeyDown(Key::space));
    EXPECT_EQ(calls, std::vector<std::string>{"focused"}) << "a handled key never reaches the rest";

    calls.clear();
    focused->answer = false;
    EXPECT_FALSE(e.windowListener().onKeyUp(Key::enter));
    // Declined: the tree walk offers it again to the focused element, then the other.
    EXPECT_EQ(calls, (std::vector<std::string>{"focused up", "focused up", "other up"}));
}

class DragProbe : public UIElement
{
public:
    using UIElement::UIElement;
    bool onMouseClick(int, int, MouseButton, bool, MouseState) override { return true; }
    void onStopDrag() override { ++stops; }
    int stops = 0;
};

TEST(GUIGraphics, AnyButtonReleaseOrLostCaptureEndsTheDrag)
{
    TestEditor e(100, 100);
    e.windowListener().onResized(100, 100);
    auto probe = std::make_unique<DragProbe>(e.uiContext());
    DragProbe* p = probe.get();
    e.children.push_back(std::move(probe));
    e.reflow(box2i(0, 0, 100, 100));

    IWindowListener& l = e.windowListener();
    ASSERT_TRUE(l.onMouseClick(5, 5, MouseButton::left, false, MouseState{}));
    EXPECT_EQ(e.uiContext().dragged(), p);
    EXPECT_TRUE(l.onMouseRelease(5, 5, MouseButton::middle, MouseState{}));
    EXPECT_EQ(e.uiContext().dragged(), nullptr);
    EXPECT_EQ(p->stops, 1);

    ASSERT_TRUE(l.onMouseClick(5, 5, MouseButton::right, false, MouseState{}));
    l.onMouseCaptureCancelled();
    EXPECT_EQ(e.uiContext().dragged(), nullptr);
    EXPECT_EQ(p->stops, 2);
}

// ---- the timer tick ----

class TickCounter : public UIElement
{
public:
    using UIElement::UIElement;
    void onAnimate(double, double) override { ++ticks; }
    int ticks = 0;
};

// A tick walks the tree only when something asked since the last walk; whatever asks (from
// any thread) gets exactly the next tick, and a poller gets every tick.
TEST(GUIGraphics, ATickWalksTheTreeOnlyWhenAskedAndPollersEveryTime)
{
    TestEditor e(100, 100);
    e.windowListener().onResized(100, 100);
    auto counted = std::make_unique<TickCounter>(e.uiContext());
    TickCounter* c = counted.get();
    c->position = box2i(10, 10, 20, 20);
    e.children.push_back(std::move(counted));
    auto polling = std::make_unique<TickCounter>(e.uiContext());
    TickCounter* poller = polling.get();
    e.children.push_back(std::move(polling));
    e.uiContext().addPoller(poller);
    IWindowListener& l = e.windowListener();

    auto ticksAfter = [&](int n) {
        const int before = c->ticks;
        for (int i = 0; i < n; ++i)
            l.onAnimate(0.015, 0.015);
        return c->ticks - before;
    };
    EXPECT_EQ(ticksAfter(1), 1) << "a new context has asked";
    EXPECT_EQ(ticksAfter(5), 0) << "nothing asked since";

    struct Asker
    {
        const char* what;
        std::function<void()> ask;
    } askers[] = {
        {"setDirty on the window thread", [&] { c->setDirty(); }},
        {"setDirty on another thread", [&] { std::thread([&] { c->setDirty(); }).join(); }},
        {"a request from another thread", [&] { std::thread([&] { e.uiContext().requestAnimation(); }).join(); }},
        {"a mouse move", [&] { l.onMouseMove(50, 50, 1, 1, MouseState{}); }},
        {"a click", [&] { l.onMouseClick(50, 50, MouseButton::left, false, MouseState{}); }},
        {"a release", [&] { l.onMouseRelease(50, 50, MouseButton::left, MouseState{}); }},
        {"a wheel", [&] { l.onMouseWheel(50, 50, 0, 120, MouseState{}); }},
        {"a key down", [&] { l.onKeyDown(Key::space); }},
        {"a key up", [&] { l.onKeyUp(Key::space); }},
        {"a lost capture", [&] { l.onMouseCaptureCancelled(); }},
        {"a resize", [&] { l.onResized(100, 100); }},
    };
    for (const Asker& a : askers) {
        a.ask();
        EXPECT_EQ(ticksAfter(1), 1) << a.what;
        EXPECT_EQ(ticksAfter(3), 0) << a.what;
    }
    // The poller saw every tick: the first, five idle ones and four for each asker.
    EXPECT_EQ(poller->ticks, 1 + 5 + 4 * int(std::size(askers)));

    e.uiContext().removePoller(poller);
    const int polled = poller->ticks;
    ticksAfter(2);
    EXPECT_EQ(poller->ticks, polled);
}

// ---- other threads ----

// Host and audio threads mark elements dirty, some of them moving on the window thread,
// while the window thread ticks and paints. Run under ThreadSanitizer in CI.
TEST(GraphicsThreads, DirtyRectanglesFromOtherThreadsDuringPaints)
{
    TestEditor e(200, 120);
    std::vector<Plate*> plates;
    for (int k = 0; k < 8; ++k)
        plates.push_back(&e.add(box2i(k * 24, 10, k * 24 + 20, 40), RGBA{uint8_t(k * 30), 80, 120, 0}));
    TestWindow win = open(e);
    win.tickAndPaint();

    std::atomic<bool> stop{false};
    std::atomic<int> marks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            unsigned k = unsigned(t);
            while (!stop.load()) {
                plates[k++ % plates.size()]->setDirty();
                e.uiContext().dirtyList().addRect(box2i(int(k % 150), 50, int(k % 150) + 10, 60));
                marks.fetch_add(1);
            }
        });
    for (int frame = 0; frame < 60; ++frame) {
        // The window thread moves a plate: other threads read its published position.
        Plate& moving = *plates[size_t(frame) % plates.size()];
        moving.setDirty();
        moving.position = box2i(moving.position.min.x(), 10 + frame % 20, moving.position.max.x(), 40 + frame % 20);
        moving.setDirty();
        win.tickAndPaint();
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(marks.load(), 0);
    // Everything marked after the last collection is drawn by the next paint.
    win.tickAndPaint();
    EXPECT_FALSE(e.isUIDirty());
    EXPECT_TRUE(win.tickAndPaint().empty());
}

} // namespace
} // namespace vexal
