/*
 * Tests UIElement's event routing, draw-list building, rendering into layer sub-views and tree
 * upkeep through Probe, a subclass that appends each hook call to a shared Log and returns preset
 * answers. Each test builds a small tree with make and add. It drives the tree through the public
 * entry points: mouseClick, mouseWheel, mouseMove, keyDown, keyUp, render, reflow and animate. It
 * then compares the Log, and the context's dragged, focused and dirty state, against the expected
 * sequence. Coordinates in log entries are what each element received, so they show the
 * translation each dispatch path applies.
 */
#include "vexal/gui/element.h"

#include "vexal/gui/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace nxm {
// Lets gtest print a box2i as min-max in failure messages; it sits in nxm so argument-dependent
// lookup finds it for nxm::box2i.
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace {

using ivra::Image;
using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;
using nxm::box2i;
using vexal::Key;
using vexal::MouseButton;
using vexal::MouseState;
using vexal::UIContext;
using vexal::UIElement;

using Log = std::vector<std::string>;

// An element that records every hook call as "<name>.<hook>[ args]" and answers what it is told.
class Probe : public UIElement
{
public:
    // Sets position and zOrder after the base is built, so each probe starts at a known box and
    // layer without a reflow.
    Probe(UIContext& ctx, Log& log, std::string name, box2i pos, int z = 0)
        : UIElement(ctx), log_(log), name_(std::move(name))
    {
        position = pos;
        zOrder = z;
    }
    // Logs before the base destructor runs, so a parent's entry comes before the entries of the
    // children it tears down.
    ~Probe() override { log_.push_back(name_ + ".destroyed"); }

    // Links the child both ways, parent pointer and owning children entry, and returns a raw
    // pointer for configuring it; the parent owns the child from here on.
    Probe* add(std::unique_ptr<Probe> child)
    {
        Probe* raw = child.get();
        child->parent = this;
        children.push_back(std::move(child));
        return raw;
    }

    // Return values of the matching hooks; false lets the event go on to the next candidate.
    bool acceptClick = false, acceptWheel = false, acceptKeyDown = false, acceptKeyUp = false;

    // Snapshot of one onDraw call: the three layer views and a copy of the rectangle list, kept so
    // tests can inspect them after render returns.
    struct DrawCall
    {
        ImageRef<RGBA> diffuse;
        ImageRef<L16> depth;
        ImageRef<RGBA> material;
        std::vector<box2i> rects;
    };
    std::vector<DrawCall> draws;
    // When set, the base drawing runs as well; only the checkerboard test uses it.
    bool defaultDraw = false;

    // Logged as "click x,y b<button>", with " dbl" for a double click; x,y are the coordinates
    // this element was handed.
    bool onMouseClick(int x, int y, MouseButton b, bool dbl, MouseState) override
    {
        record("click " + xy(x, y) + " b" + std::to_string(int(b)) + (dbl ? " dbl" : ""));
        return acceptClick;
    }
    bool onMouseWheel(int x, int y, int wx, int wy, MouseState) override
    {
        record("wheel " + xy(x, y) + " " + xy(wx, wy));
        return acceptWheel;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState) override { record("move " + xy(x, y) + " " + xy(dx, dy)); }
    void onMouseDrag(int x, int y, int dx, int dy, MouseState) override { record("drag " + xy(x, y) + " " + xy(dx, dy)); }
    void onBeginDrag() override { record("beginDrag"); }
    void onStopDrag() override { record("stopDrag"); }
    void onMouseEnter() override { record("enter"); }
    void onMouseExit() override { record("exit"); }
    bool onKeyDown(Key k) override
    {
        record("keyDown " + std::to_string(int(k)));
        return acceptKeyDown;
    }
    bool onKeyUp(Key k) override
    {
        record("keyUp " + std::to_string(int(k)));
        return acceptKeyUp;
    }
    // Times are logged as whole milliseconds, so 0.015 s appears as 15.
    void onAnimate(double dt, double time) override
    {
        record("animate " + std::to_string(int(dt * 1000)) + " " + std::to_string(int(time * 1000)));
    }
    // Records every call even when defaultDraw is off, so tests can count draws without painting.
    void onDraw(ImageRef<RGBA> d, ImageRef<L16> z, ImageRef<RGBA> m, std::span<const box2i> rects) override
    {
        draws.push_back({d, z, m, {rects.begin(), rects.end()}});
        if (defaultDraw)
            UIElement::onDraw(d, z, m, rects);
    }

protected:
    // Prefixes the probe's name, so one shared log shows which element saw what.
    void record(const std::string& what) { log_.push_back(name_ + "." + what); }

private:
    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    Log& log_;
    std::string name_;
};

// Test bodies hold their elements in locals, which are destroyed before these members, so probes
// never log into a destroyed Log.
class ElementTest : public testing::Test
{
protected:
    std::unique_ptr<Probe> make(const std::string& name, box2i pos, int z = 0)
    {
        return std::make_unique<Probe>(ctx, log, name, pos, z);
    }
    UIContext ctx;
    Log log;
};

// ---- click dispatch ----

struct ClickCase
{
    // Each case fixes the parent and child z order, which of them accept, and a click point in the
    // parent's coordinates; expected lists only the click entries in call order.
    const char* name;
    int parentZ, childZ;
    bool parentAccepts, childAccepts;
    int x, y;
    Log expected;
    bool handled;
    const char* winner; // "" when nobody accepts
};

class ClickDispatch : public ElementTest, public testing::WithParamInterface<ClickCase> {};

// Parent (0,0)-(50,50) and child (10,10)-(60,30) overlap, and the child sticks out past the
// parent's right edge. A click at (20,15) reaches the child as (10,5) after subtracting its min
// corner, and reaches the parent, at the origin, as (20,15). The right button logs as b1.
TEST_P(ClickDispatch, OrderAndWinner)
{
    const ClickCase& c = GetParam();
    auto parent = make("P", box2i(0, 0, 50, 50), c.parentZ);
    Probe* child = parent->add(make("C", box2i(10, 10, 60, 30), c.childZ));
    parent->acceptClick = c.parentAccepts;
    child->acceptClick = c.childAccepts;
    const bool handled = parent->mouseClick(c.x, c.y, MouseButton::right, true, MouseState{});
    EXPECT_EQ(handled, c.handled);
    // Other hooks, such as beginDrag, are filtered out so only the dispatch order is compared.
    std::vector<std::string> clicks;
    for (const std::string& e : log)
        if (e.find(".click") != std::string::npos)
            clicks.push_back(e);
    EXPECT_EQ(clicks, c.expected);
    // Whichever element accepted must become both the dragged and the focused element; with no
    // acceptor both stay null.
    UIElement* winner = std::string(c.winner) == "P" ? parent.get() : std::string(c.winner) == "C" ? child : nullptr;
    EXPECT_EQ(ctx.dragged(), winner);
    EXPECT_EQ(ctx.focused(), winner);
}

// An equal or higher child is asked before its parent; a lower child only after the parent
// refuses. At (55,20) the point lies outside the parent yet inside the child, which still gets it
// as (45,10), so children are hit-tested beyond their parent's box. Max edges are exclusive:
// (50,40) and (60,30) hit nobody.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickDispatch,
    testing::Values(
        ClickCase{"equalZChildFirst", 0, 0, true, true, 20, 15, {"C.click 10,5 b1 dbl"}, true, "C"},
        ClickCase{"equalZChildRefuses", 0, 0, true, false, 20, 15, {"C.click 10,5 b1 dbl", "P.click 20,15 b1 dbl"},
                  true, "P"},
        ClickCase{"higherChildFirst", 2, 5, true, true, 20, 15, {"C.click 10,5 b1 dbl"}, true, "C"},
        ClickCase{"lowerChildAfterParent", 3, -1, true, true, 20, 15, {"P.click 20,15 b1 dbl"}, true, "P"},
        ClickCase{"lowerChildWhenParentRefuses", 3, -1, false, true, 20, 15,
                  {"P.click 20,15 b1 dbl", "C.click 10,5 b1 dbl"}, true, "C"},
        ClickCase{"lowerChildOutsideParent", 3, -1, true, true, 55, 20, {"C.click 45,10 b1 dbl"}, true, "C"},
        ClickCase{"maxEdgeIsOutside", 0, 0, true, true, 50, 40, {}, false, ""},
        ClickCase{"childMaxEdgeIsOutside", 0, 0, true, true, 60, 30, {}, false, ""},
        ClickCase{"nobodyAccepts", 0, 0, false, false, 20, 15, {"C.click 10,5 b1 dbl", "P.click 20,15 b1 dbl"}, false,
                  ""}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// A second accepted click on another element logs its click first, then stops the earlier drag,
// then begins the new one. B at (20,0) gets (25,5) as (5,5), and the left button logs as b0.
TEST_F(ElementTest, AcceptedClickStopsThePreviousDragThenBeginsAndFocuses)
{
    auto root = make("R", box2i(0, 0, 100, 100));
    Probe* a = root->add(make("A", box2i(0, 0, 10, 10)));
    Probe* b = root->add(make("B", box2i(20, 0, 30, 10)));
    a->acceptClick = b->acceptClick = true;
    ASSERT_TRUE(root->mouseClick(5, 5, MouseButton::left, false, {}));
    ASSERT_TRUE(root->mouseClick(25, 5, MouseButton::left, false, {}));
    EXPECT_EQ(log, (Log{"A.click 5,5 b0", "A.beginDrag", "B.click 5,5 b0", "A.stopDrag", "B.beginDrag"}));
    EXPECT_EQ(ctx.dragged(), b);
    EXPECT_EQ(ctx.focused(), b);
}

// ---- wheel ----

TEST_F(ElementTest, WheelGoesToChildrenFirstWhateverTheirZOrder)
{
    auto root = make("R", box2i(0, 0, 100, 100), 5);
    Probe* low = root->add(make("L", box2i(0, 0, 50, 50), -3));
    Probe* high = root->add(make("H", box2i(0, 0, 50, 50), 9));
    root->acceptWheel = true;
    high->acceptWheel = true;
    // Children are asked in insertion order, L before H, even though L's z order is lower; H
    // accepts, so the root is never asked.
    EXPECT_TRUE(root->mouseWheel(10, 20, 0, -120, {}));
    EXPECT_EQ(log, (Log{"L.wheel 10,20 0,-120", "H.wheel 10,20 0,-120"}));

    log.clear();
    high->acceptWheel = false;
    // With H refusing and the point outside both children, the root takes the wheel in its own
    // coordinates.
    EXPECT_TRUE(root->mouseWheel(60, 70, 3, 4, {}));
    EXPECT_EQ(log, (Log{"R.wheel 60,70 3,4"})); // outside both children
    (void)low;

    log.clear();
    EXPECT_FALSE(root->mouseWheel(100, 5, 1, 1, {})); // on the max edge: nobody
    EXPECT_TRUE(log.empty());
}

// ---- moves ----

TEST_F(ElementTest, EnterMoveExitSequence)
{
    // E spans (10,20)-(30,40); each move carries delta (1,2), and the log shows local coordinates,
    // e.g. (29,39) arrives as (19,19).
    auto e = make("E", box2i(10, 20, 30, 40));
    struct Step
    {
        int x, y;
        Log expected;
        bool over;
    } steps[] = {
        {5, 5, {}, false},
        {10, 20, {"E.enter", "E.move 0,0 1,2"}, true},
        {29, 39, {"E.move 19,19 1,2"}, true},
        {30, 39, {"E.exit"}, false}, // x = maxx is outside
        {31, 39, {}, false},
        {15, 25, {"E.enter", "E.move 5,5 1,2"}, true},
    };
    for (const Step& s : steps) {
        log.clear();
        // Entering logs enter before the move; leaving logs only exit with no move, and a move
        // while outside logs nothing.
        e->mouseMove(s.x, s.y, 1, 2, {});
        EXPECT_EQ(log, s.expected) << s.x << "," << s.y;
        EXPECT_EQ(e->isMouseOver(), s.over) << s.x << "," << s.y;
    }
}

TEST_F(ElementTest, DraggedElementGetsEveryMoveInWindowCoordinates)
{
    auto root = make("R", box2i(0, 0, 200, 200));
    // The knob (50,50)-(60,60) takes the click at (55,51); the inner element starts at y 52, so it
    // is not hit.
    Probe* knob = root->add(make("K", box2i(50, 50, 60, 60)));
    Probe* inner = knob->add(make("I", box2i(52, 52, 58, 58)));
    (void)inner;
    knob->acceptClick = true;
    ASSERT_TRUE(root->mouseClick(55, 51, MouseButton::left, false, {}));
    ASSERT_EQ(ctx.dragged(), knob);
    log.clear();

    root->mouseMove(55, 53, 0, 2, {});
    EXPECT_EQ(log, (Log{"K.drag 55,53 0,2", "I.enter", "I.move 3,1 0,2", "K.enter", "K.move 5,3 0,2", "R.enter",
                        "R.move 55,53 0,2"}));
    log.clear();
    root->mouseMove(150, 53, 95, 0, {});
    root->mouseMove(160, 10, 10, -43, {});
    EXPECT_EQ(log, (Log{"K.drag 150,53 95,0", "I.exit", "K.exit", "R.move 150,53 95,0", "K.drag 160,10 10,-43",
                        "R.move 160,10 10,-43"}));

    // After stopDragging no drag entries appear; only the hover pass remains.
    ctx.stopDragging();
    log.clear();
    root->mouseMove(161, 10, 1, 0, {});
    EXPECT_EQ(log, (Log{"R.move 161,10 1,0"}));
}

// ---- keys ----

struct KeyCase
{
    const char* acceptor; // which element answers true, "" for none
    Log expected;
    bool handled;
};

class KeyDispatch : public ElementTest, public testing::WithParamInterface<KeyCase> {};

// Key events go to the element itself first, then to its children depth first in insertion order
// (R, A, A1, B), stopping at the first that accepts. Key::digit7 logs as 12, which follows from
// digit0 being 5.
TEST_P(KeyDispatch, SelfThenChildrenDepthFirst)
{
    auto root = make("R", box2i(0, 0, 10, 10));
    Probe* a = root->add(make("A", box2i(0, 0, 1, 1)));
    Probe* a1 = a->add(make("A1", box2i(0, 0, 1, 1)));
    Probe* b = root->add(make("B", box2i(0, 0, 1, 1)));
    for (Probe* p : {root.get(), a, a1, b}) {
        // Only the probe whose name matches the case accepts, for both key down and key up.
        p->acceptKeyDown = GetParam().acceptor == std::string(p == root.get() ? "R" : p == a ? "A" : p == a1 ? "A1" : "B");
        p->acceptKeyUp = p->acceptKeyDown;
    }
    EXPECT_EQ(root->keyDown(Key::digit7), GetParam().handled);
    Log downs = log;
    log.clear();
    EXPECT_EQ(root->keyUp(Key::digit7), GetParam().handled);
    Log expectedUps;
    // The up sequence must match the down sequence name for name; it is derived by replacing the 7
    // characters of "keyDown".
    for (std::string s : GetParam().expected)
        expectedUps.push_back(s.replace(s.find("keyDown"), 7, "keyUp"));
    EXPECT_EQ(downs, GetParam().expected);
    EXPECT_EQ(log, expectedUps);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyDispatch,
                         testing::Values(KeyCase{"R", {"R.keyDown 12"}, true},
                                         KeyCase{"A1", {"R.keyDown 12", "A.keyDown 12", "A1.keyDown 12"}, true},
                                         KeyCase{"B", {"R.keyDown 12", "A.keyDown 12", "A1.keyDown 12", "B.keyDown 12"},
                                                 true},
                                         KeyCase{"", {"R.keyDown 12", "A.keyDown 12", "A1.keyDown 12", "B.keyDown 12"},
                                                 false}));

// Pins the enum values the window mapping relies on, so reordering Key or MouseButton fails here.
TEST(KeyValues, MatchTheWindowMapping)
{
    EXPECT_EQ(int(Key::space), 0);
    EXPECT_EQ(int(Key::rightArrow), 4);
    EXPECT_EQ(int(Key::digit0), 5);
    EXPECT_EQ(int(Key::digit9), 14);
    EXPECT_EQ(int(Key::unsupported), 17);
    EXPECT_EQ(int(MouseButton::x2), 4);
}

// ---- draw list and sorting ----

TEST_F(ElementTest, DrawListIsPreOrderAndSkipsInvisibleSubtrees)
{
    // Tree R{A{A1}, B{B1, B2}}: the list is pre-order, each parent before its children.
    auto root = make("R", box2i(0, 0, 100, 100));
    Probe* a = root->add(make("A", box2i(0, 0, 10, 10)));
    Probe* a1 = a->add(make("A1", box2i(0, 0, 5, 5)));
    Probe* b = root->add(make("B", box2i(20, 0, 30, 10)));
    Probe* b1 = b->add(make("B1", box2i(20, 0, 25, 5)));
    Probe* b2 = b->add(make("B2", box2i(25, 0, 30, 5)));
    vexal::AlignedBuffer<UIElement*> list;
    root->getDrawList(list);
    EXPECT_EQ(std::vector<UIElement*>(list.elements().begin(), list.elements().end()),
              (std::vector<UIElement*>{root.get(), a, a1, b, b1, b2}));

    // Hiding B drops B and its whole subtree, even though B1 and B2 are still visible themselves.
    b->visible = false;
    list.clear();
    root->getDrawList(list);
    EXPECT_EQ(std::vector<UIElement*>(list.elements().begin(), list.elements().end()),
              (std::vector<UIElement*>{root.get(), a, a1}));

    // Hidden children still receive events.
    b1->acceptClick = true;
    // B1 covers (20,0)-(25,5), so (21,1) hits it while B is hidden.
    EXPECT_TRUE(root->mouseClick(21, 1, MouseButton::left, false, {}));
    EXPECT_EQ(ctx.focused(), b1);
    log.clear();
    root->mouseMove(26, 1, 0, 0, {});
    // (26,1) lies in B2, which still gets hover while hidden.
    EXPECT_NE(std::find(log.begin(), log.end(), "B2.enter"), log.end());
}

TEST_F(ElementTest, SortByZOrderIsStable)
{
    // Equal z values keep their input order: B before D at 0, A before C at 1.
    auto a = make("A", {}, 1), b = make("B", {}, 0), c = make("C", {}, 1), d = make("D", {}, 0);
    std::vector<UIElement*> list = {a.get(), b.get(), c.get(), d.get()};
    vexal::sortByZOrder(list);
    EXPECT_EQ(list, (std::vector<UIElement*>{b.get(), d.get(), a.get(), c.get()}));
}

TEST_F(ElementTest, SortByZOrderKeepsDrawOrderWithinEqualZOnRandomLists)
{
    // A fixed seed makes failures reproducible; 40 elements over seven z values per trial give
    // many ties.
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> z(-3, 3);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<std::unique_ptr<Probe>> owned;
        std::vector<UIElement*> list;
        for (int i = 0; i < 40; ++i) {
            owned.push_back(make("E", {}, z(rng)));
            list.push_back(owned.back().get());
        }
        const std::vector<UIElement*> before = list;
        vexal::sortByZOrder(list);
        // Position in the unsorted list, used to check that ties kept their order.
        auto indexOf = [&](UIElement* e) { return std::find(before.begin(), before.end(), e) - before.begin(); };
        ASSERT_TRUE(std::is_permutation(list.begin(), list.end(), before.begin()));
        for (size_t i = 1; i < list.size(); ++i) {
            ASSERT_LE(list[i - 1]->zOrder, list[i]->zOrder);
            if (list[i - 1]->zOrder == list[i]->zOrder) {
                ASSERT_LT(indexOf(list[i - 1]), indexOf(list[i]));
            }
        }
    }
}

// ---- rendering ----

class RenderTest : public ElementTest
{
protected:
    // Layers of 64 x 40; pitches are in bytes, 4 per RGBA pixel and 2 per L16 pixel.
    static constexpr int W = 64, H = 40;
    Image<RGBA> diffuse{W, H}, material{W, H};
    Image<L16> depth{W, H};

    void renderInto(UIElement& e, const std::vector<box2i>& areas)
    {
        e.render(diffuse.toRef(), depth.toRef(), material.toRef(), areas);
    }
};

TEST_F(RenderTest, LocalRectanglesAreTheOverlapsInElementCoordinates)
{
    // E covers (10,5)-(30,25), 20 x 20. Each area is intersected with E and shifted by (-10,-5):
    // (0,0)-(15,8) becomes (0,0)-(5,3), (12,10)-(14,12) becomes (2,5)-(4,7), and the full layer
    // becomes (0,0)-(20,20). An area touching only the edge, or an empty one, yields no rectangle.
    auto e = make("E", box2i(10, 5, 30, 25));
    renderInto(*e, {box2i(0, 0, 15, 8),      // overlaps the top-left corner
                    box2i(30, 5, 40, 25),    // touches the right edge only
                    box2i(20, 20, 20, 30),   // empty
                    box2i(12, 10, 14, 12),   // inside
                    box2i(0, 0, 64, 40)});   // covers it
    ASSERT_EQ(e->draws.size(), 1u);
    const auto& call = e->draws[0];
    EXPECT_EQ(call.rects, (std::vector<box2i>{box2i(0, 0, 5, 3), box2i(2, 5, 4, 7), box2i(0, 0, 20, 20)}));
    // The views are 20 x 20 windows into the layers, with the full layer pitch and the first pixel
    // at the element's min corner.
    EXPECT_EQ(call.diffuse.w, 20);
    EXPECT_EQ(call.diffuse.h, 20);
    EXPECT_EQ(call.diffuse.pitch, size_t(W) * 4);
    EXPECT_EQ(call.diffuse.pixels, &diffuse.pixel(10, 5));
    EXPECT_EQ(call.depth.pitch, size_t(W) * 2);
    EXPECT_EQ(call.depth.pixels, &depth.pixel(10, 5));
    EXPECT_EQ(call.material.pixels, &material.pixel(10, 5));
    EXPECT_EQ(call.material.h, 20);

    // The list is refilled, not appended to, on the next render.
    renderInto(*e, {box2i(29, 24, 31, 26)});
    // (29,24)-(31,26) clips to (29,24)-(30,25), which is (19,19)-(20,20) locally, and the second
    // call carries only that rectangle.
    ASSERT_EQ(e->draws.size(), 2u);
    EXPECT_EQ(e->draws[1].rects, (std::vector<box2i>{box2i(19, 19, 20, 20)}));
}

TEST_F(RenderTest, NoOverlapMeansNoDraw)
{
    auto e = make("E", box2i(10, 5, 30, 25));
    // These areas border E on the left, the right and below without overlapping it, so onDraw is
    // never called; an empty area list draws nothing either.
    renderInto(*e, {box2i(0, 0, 10, 40), box2i(30, 0, 64, 40), box2i(10, 25, 30, 40)});
    renderInto(*e, {});
    EXPECT_TRUE(e->draws.empty());
}

TEST_F(RenderTest, PositionOutsideTheLayersIsNotDrawn)
{
    // Each position pokes past one layer edge (x below 0, x past 64, y past 40); the element is
    // then skipped whole, although the area covers the layers.
    for (box2i pos : {box2i(-5, 0, 10, 10), box2i(50, 30, 65, 40), box2i(0, 35, 10, 41)}) {
        auto e = make("E", pos);
        renderInto(*e, {box2i(0, 0, W, H)});
        EXPECT_TRUE(e->draws.empty()) << testing::PrintToString(pos);
    }
}

TEST_F(RenderTest, DefaultDrawPaintsTheCheckerboardOnlyInsideTheGivenRectangles)
{
    // E covers (4,2)-(44,34). The first area clips to local rows 0 to 17 over all 40 columns; the
    // second, (30,25)-(35,30), is local (26,23)-(31,28).
    auto e = make("E", box2i(4, 2, 44, 34));
    e->defaultDraw = true;
    for (RGBA& p : diffuse.pixelSpan())
        p = RGBA{1, 2, 3, 4};
    renderInto(*e, {box2i(0, 0, 64, 20), box2i(30, 25, 35, 30)});
    // Checker squares are 8 pixels: grey 150 where x/8 + y/8 is even, else 100. (39,17) gives 4 +
    // 2, even, so 150; (26,23) gives 3 + 2, so 100. (10,18) lands on window row 20, just past the
    // first area, and (31,28) on the second area's max corner, so both stay untouched.
    struct Spot
    {
        int x, y; // element coordinates
        bool drawn;
        uint8_t grey;
    } probes[] = {
        {0, 0, true, 150},   {7, 7, true, 150},   {8, 0, true, 100},   {0, 8, true, 100},
        {8, 8, true, 150},   {15, 9, true, 150},  {16, 9, true, 100},  {39, 17, true, 150},
        {26, 23, true, 100}, {30, 27, true, 150}, {10, 18, false, 0}, {25, 22, false, 0},
        {31, 28, false, 0},  {-1, 0, false, 0},   {40, 5, false, 0},
    };
    for (const Spot& p : probes) {
        const int wx = p.x + 4, wy = p.y + 2;
        if (p.drawn) {
            EXPECT_EQ(diffuse.pixel(wx, wy), (RGBA{p.grey, p.grey, p.grey, 0})) << p.x << "," << p.y;
            // Painted pixels also get depth 15000 and a fixed material, and the diffuse alpha is
            // 0.
            EXPECT_EQ(depth.pixel(wx, wy).l, 15000) << p.x << "," << p.y;
            EXPECT_EQ(material.pixel(wx, wy), (RGBA{128, 25, 128, 255})) << p.x << "," << p.y;
        } else {
            EXPECT_EQ(diffuse.pixel(wx, wy), (RGBA{1, 2, 3, 4})) << p.x << "," << p.y;
            EXPECT_EQ(depth.pixel(wx, wy).l, 0) << p.x << "," << p.y;
        }
    }
    // Count: 40 x 18 from the first area (clipped to the element) plus 5 x 5.
    int painted = 0;
    // The depth layer started at zero, so the pixels holding 15000 are exactly the painted ones.
    for (const L16& z : depth.pixelSpan())
        painted += z.l == 15000;
    EXPECT_EQ(painted, 40 * 18 + 25);
}

// ---- tree upkeep ----

TEST_F(ElementTest, ReflowAndAnimateReachTheWholeTreeInOrder)
{
    auto root = make("R", box2i(0, 0, 1, 1));
    Probe* a = root->add(make("A", box2i(5, 5, 6, 6)));
    Probe* a1 = a->add(make("A1", box2i(7, 7, 8, 8)));
    Probe* b = root->add(make("B", box2i(9, 9, 10, 10)));
    // reflow hands the same box to every element, so each one ends at (0,0)-(666,412) whatever it
    // started with.
    root->reflow(box2i(0, 0, 666, 412));
    for (UIElement* e : {static_cast<UIElement*>(root.get()), static_cast<UIElement*>(a),
                         static_cast<UIElement*>(a1), static_cast<UIElement*>(b)})
        EXPECT_EQ(e->position, box2i(0, 0, 666, 412));
    // animate visits the tree pre-order with unchanged arguments: 0.015 s and 2.5 s log as 15 and
    // 2500.
    root->animate(0.015, 2.5);
    EXPECT_EQ(log, (Log{"R.animate 15 2500", "A.animate 15 2500", "A1.animate 15 2500", "B.animate 15 2500"}));
}

TEST_F(ElementTest, SetDirtyQueuesThePosition)
{
    // E moves 2 pixels right between the two setDirty calls: the old box is (3,4)-(13,14), the new
    // one (5,4)-(15,14). The pulled list keeps the new box whole but only the strip (3,4)-(5,14)
    // of the old one, so the rectangles do not overlap.
    auto e = make("E", box2i(3, 4, 13, 14));
    e->setDirty();
    e->position = box2i(5, 4, 15, 14);
    e->setDirty();
    vexal::AlignedBuffer<box2i> pulled;
    ctx.dirtyList().pullAllRectangles(pulled);
    EXPECT_EQ(std::vector<box2i>(pulled.elements().begin(), pulled.elements().end()),
              (std::vector<box2i>{box2i(3, 4, 5, 14), box2i(5, 4, 15, 14)}));
}

// Tears its tree down in its own destructor, before the base destructor runs again.
class EarlyTeardown : public Probe
{
public:
    using Probe::Probe;
    ~EarlyTeardown() override
    {
        record("cleanup");
        // Children are torn down here while the object is still an EarlyTeardown: A, then A1 from
        // A's own teardown, then B.
        destroyElement();
        record(isDestroyed() ? "destroyed flag set" : "destroyed flag missing");
    }
};

// Expected order: cleanup, the children in insertion order with A1 inside A, the flag set, then
// R's own Probe entry. A second teardown by the base destructor would log the children again.
TEST_F(ElementTest, DestroyingTwiceDestroysChildrenOnceInOrder)
{
    {
        auto root = std::make_unique<EarlyTeardown>(ctx, log, "R", box2i(0, 0, 1, 1));
        Probe* a = root->add(make("A", {}));
        a->add(make("A1", {}));
        root->add(make("B", {}));
    }
    EXPECT_EQ(log, (Log{"R.cleanup", "A.destroyed", "A1.destroyed", "B.destroyed", "R.destroyed flag set",
                        "R.destroyed"}));
}

} // namespace
