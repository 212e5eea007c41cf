/*
 * Tests the box-list helpers: bounding box, subtracting one box from another, removing overlaps
 * from a list, and splitting boxes into tiles. Fixed cases check exact output, including order.
 * Random trials on a 48 x 48 canvas count how many boxes cover each pixel, before and after, to
 * show the output is disjoint and covers exactly the input's pixels. The helpers copy boxes
 * between std::vector and AlignedBuffer so whole lists can be compared.
 */
#include "vexal/gui/boxlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace nxm {
// Declared in namespace nxm so gtest finds it by argument-dependent lookup and prints a failing
// box as min-max instead of raw bytes.
static void PrintTo(const box2i& b, std::ostream* os) { *os << b.min.toString() << "-" << b.max.toString(); }
} // namespace nxm

namespace {

using nxm::box2i;
using vexal::AlignedBuffer;

// Copies the buffer into a vector so EXPECT_EQ compares the whole list, in order, in one step.
std::vector<box2i> contents(const AlignedBuffer<box2i>& b)
{
    return {b.elements().begin(), b.elements().end()};
}

void fill(AlignedBuffer<box2i>& b, const std::vector<box2i>& rects)
{
    // Clearing first makes the buffer hold exactly the given boxes, in the given order.
    b.clear();
    for (const box2i& r : rects)
        b.pushBack(r);
}

// Pixel-count mask over a small canvas: how many rectangles cover each pixel.
struct Coverage
{
    static constexpr int size = 48;
    // One counter per pixel, row-major, indexed y * size + x.
    std::vector<int> count = std::vector<int>(size * size, 0);

    void add(const box2i& r)
    {
        // Bounds are clamped to the canvas, and a box with min >= max on either axis adds nothing:
        // box2i(9, 9, 2, 2) runs y from 9 up to 2, so the loop never starts.
        for (int y = std::max(0, r.min.y()); y < std::min(size, r.max.y()); ++y)
            for (int x = std::max(0, r.min.x()); x < std::min(size, r.max.x()); ++x)
                ++count[y * size + x];
    }
    bool covered(int i) const { return count[i] > 0; }
};

// Min corners fall in [0, canvas - 1] and extents in [0, canvas / 2], with max clamped to the
// canvas. So max >= min always holds, and a zero extent makes an empty box, which puts empty
// inputs into the trials.
box2i randomBox(std::mt19937& rng, int canvas)
{
    std::uniform_int_distribution<int> pos(0, canvas - 1), ext(0, canvas / 2);
    int x = pos(rng), y = pos(rng);
    return box2i(x, y, std::min(canvas, x + ext(rng)), std::min(canvas, y + ext(rng)));
}

TEST(BoundingBox, NoRectanglesGivesZeroBox)
{
    EXPECT_EQ(vexal::boundingBox({}), box2i(0, 0, 0, 0));
}

TEST(BoundingBox, GrowsOverAllAndIgnoresEmptyOnes)
{
    // The zero-width box at x = 50 is ignored. The other three span x 5..25 and y 2..40.
    std::vector<box2i> rects = {box2i(10, 10, 20, 20), box2i(50, 50, 50, 90), box2i(5, 30, 12, 40),
                                box2i(18, 2, 25, 8)};
    EXPECT_EQ(vexal::boundingBox(rects), box2i(5, 2, 25, 40));
    // An empty first box must not seed the bounds with its corner (100, 100).
    std::vector<box2i> firstEmpty = {box2i(100, 100, 100, 100), box2i(1, 2, 3, 4)};
    EXPECT_EQ(vexal::boundingBox(firstEmpty), box2i(1, 2, 3, 4));
}

TEST(BoxSubtraction, FourPartsAroundAnInnerBox)
{
    box2i top, left, right, bottom;
    // Top and bottom span the outer box's full width. Left and right cover only the inner box's
    // rows, 30 to 70, so the four parts never overlap.
    vexal::boxSubtraction(box2i(0, 0, 100, 100), box2i(20, 30, 60, 70), top, left, right, bottom);
    EXPECT_EQ(top, box2i(0, 0, 100, 30));
    EXPECT_EQ(left, box2i(0, 30, 20, 70));
    EXPECT_EQ(right, box2i(60, 30, 100, 70));
    EXPECT_EQ(bottom, box2i(0, 70, 100, 100));

    // A corner overlap leaves two of the parts empty.
    vexal::boxSubtraction(box2i(0, 0, 100, 100), box2i(50, 50, 100, 100), top, left, right, bottom);
    EXPECT_EQ(top, box2i(0, 0, 100, 50));
    EXPECT_EQ(left, box2i(0, 50, 50, 100));
    EXPECT_TRUE(right.empty());
    EXPECT_TRUE(bottom.empty());
}

struct OverlapCase
{
    const char* name;
    std::vector<box2i> input;
    std::vector<box2i> expected;
};

class RemoveOverlappingAreasExample : public testing::TestWithParam<OverlapCase> {};

TEST_P(RemoveOverlappingAreasExample, OutputsInOrder)
{
    AlignedBuffer<box2i> list, out;
    fill(list, GetParam().input);
    vexal::removeOverlappingAreas(list, out);
    EXPECT_EQ(contents(out), GetParam().expected);
}

// Order matters. In sideBySideOverlap the later box is kept whole and the earlier one, trimmed to
// x 0..5, follows it. A box inside another is dropped whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveOverlappingAreasExample,
    testing::Values(
        OverlapCase{"sideBySideOverlap", {box2i(0, 0, 10, 10), box2i(5, 0, 15, 10)},
                    {box2i(5, 0, 15, 10), box2i(0, 0, 5, 10)}},
        OverlapCase{"innerDropped", {box2i(0, 0, 10, 10), box2i(2, 2, 4, 4)}, {box2i(0, 0, 10, 10)}},
        OverlapCase{"outerKeptLater", {box2i(2, 2, 4, 4), box2i(0, 0, 10, 10)}, {box2i(0, 0, 10, 10)}},
        OverlapCase{"duplicates", {box2i(1, 1, 3, 3), box2i(1, 1, 3, 3), box2i(1, 1, 3, 3)}, {box2i(1, 1, 3, 3)}},
        OverlapCase{"emptyAndUnsortedSkipped",
                    {box2i(4, 4, 4, 9), box2i(9, 9, 2, 2), box2i(0, 0, 2, 2)},
                    {box2i(0, 0, 2, 2)}},
        OverlapCase{"disjointKept", {box2i(0, 0, 2, 2), box2i(2, 0, 4, 2)}, {box2i(0, 0, 2, 2), box2i(2, 0, 4, 2)}}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST(RemoveOverlappingAreas, AppendsToExistingOutput)
{
    AlignedBuffer<box2i> list, out;
    // The call appends, so this box placed beforehand must stay first.
    out.pushBack(box2i(100, 100, 101, 101));
    fill(list, {box2i(0, 0, 3, 3)});
    vexal::removeOverlappingAreas(list, out);
    EXPECT_EQ(contents(out), (std::vector<box2i>{box2i(100, 100, 101, 101), box2i(0, 0, 3, 3)}));
}

// Random lists: the output is pairwise disjoint, made of non-empty rectangles, and
// covers exactly the pixels of the input.
TEST(RemoveOverlappingAreas, RandomListsGiveDisjointExactCover)
{
    // A fixed seed makes a failing trial repeat.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> count(0, 24);
    for (int trial = 0; trial < 400; ++trial) {
        AlignedBuffer<box2i> list, out;
        Coverage in, result;
        int n = count(rng);
        for (int k = 0; k < n; ++k) {
            box2i r = randomBox(rng, Coverage::size);
            list.pushBack(r);
            in.add(r);
        }
        vexal::removeOverlappingAreas(list, out);
        for (const box2i& r : out.elements()) {
            ASSERT_FALSE(r.empty());
            ASSERT_TRUE(r.isSorted());
            result.add(r);
        }
        for (int i = 0; i < Coverage::size * Coverage::size; ++i) {
            // A count of at most 1 shows the output is disjoint. Equal coverage shows it has the
            // same union as the input.
            ASSERT_LE(result.count[i], 1) << "trial " << trial << " pixel " << i << " covered twice";
            ASSERT_EQ(result.covered(i), in.covered(i)) << "trial " << trial << " pixel " << i;
        }
    }
}

TEST(SplitIntoTiles, ClipsLastTileOfEachRowAndColumn)
{
    AlignedBuffer<box2i> out;
    std::vector<box2i> rects = {box2i(10, 10, 140, 50)};
    // Tiles start at the box's min corner, not at multiples of the tile size. Columns begin at 10,
    // 74 and 138, and the last is clipped to width 2. Rows are 10..42, then 42..50 clipped to
    // height 8. Output is row by row.
    vexal::splitIntoTiles(rects, 64, 32, out);
    EXPECT_EQ(contents(out), (std::vector<box2i>{box2i(10, 10, 74, 42), box2i(74, 10, 138, 42),
                                                 box2i(138, 10, 140, 42), box2i(10, 42, 74, 50),
                                                 box2i(74, 42, 138, 50), box2i(138, 42, 140, 50)}));
}

TEST(SplitIntoTiles, DegenerateInputsGiveNoTile)
{
    struct Case
    {
        box2i rect;
        int tw, th;
    } cases[] = {
        {box2i(5, 5, 5, 40), 64, 32},   // zero width
        {box2i(5, 5, 40, 5), 64, 32},   // zero height
        {box2i(40, 5, 5, 40), 64, 32},  // unsorted
        {box2i(0, 0, 10, 10), 0, 32},   // no tile width
        {box2i(0, 0, 10, 10), 64, -1},  // negative tile height
    };
    for (const Case& c : cases) {
        AlignedBuffer<box2i> out;
        std::vector<box2i> rects = {c.rect};
        vexal::splitIntoTiles(rects, c.tw, c.th, out);
        EXPECT_EQ(out.length(), 0u) << testing::PrintToString(c.rect);
    }
}

// Tiles of random rectangles cover each rectangle exactly once and none exceeds the tile size.
TEST(SplitIntoTiles, TilesPartitionEachRectangle)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> tileSize(1, 20);
    for (int trial = 0; trial < 200; ++trial) {
        box2i r = randomBox(rng, Coverage::size);
        int tw = tileSize(rng), th = tileSize(rng);
        AlignedBuffer<box2i> out;
        std::vector<box2i> rects = {r};
        vexal::splitIntoTiles(rects, tw, th, out);
        Coverage expected, got;
        expected.add(r);
        for (const box2i& t : out.elements()) {
            ASSERT_FALSE(t.empty());
            ASSERT_LE(t.width(), tw);
            ASSERT_LE(t.height(), th);
            got.add(t);
        }
        // Equal counts mean every pixel of r is covered exactly once and no pixel outside it is
        // covered.
        ASSERT_EQ(got.count, expected.count) << "trial " << trial;
    }
}

} // namespace
